// Named points inside the long backup operations (a copy written, a piece streamed, a step
// of a restore). A process may install one observer for them; crash tests use it to stop a
// child process at an exact moment. Without an observer a point costs one atomic load.
#pragma once

#include <string_view>

namespace trekmoor::backup {

using PointObserver = void (*)(std::string_view point);

// Installs (or, with nullptr, removes) the observer of this process.
void set_point_observer(PointObserver observer);

// Reports that the running operation reached `point`.
void at_point(std::string_view point);

}  // namespace trekmoor::backup
