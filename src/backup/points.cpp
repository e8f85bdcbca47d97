/*
 * Keeps one observer pointer in an atomic; at_point calls it only when set.
 */
#include "backup/points.hpp"

#include <atomic>

namespace trekmoor::backup {

namespace {
std::atomic<PointObserver> observer{nullptr};
}

void set_point_observer(PointObserver o) { observer.store(o); }

void at_point(std::string_view point) {
    if (auto o = observer.load()) o(point);
}

}  // namespace trekmoor::backup
