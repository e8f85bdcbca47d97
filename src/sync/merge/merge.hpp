// The three-way merge of the PC's and the phone's changes against the last agreed state,
// and what the PC derives from it for each sync mode.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "sync/merge/snapshot.hpp"

namespace trekmoor::sync {

// merge: both sides' changes are merged; replace: the phone takes the PC's data; push:
// the PC takes the phone's data.
enum class Mode { Merge = 0, Replace = 1, Push = 2 };

const char* mode_name(Mode mode);
// Exactly "push" gives push, exactly "replace" gives replace, anything else merge.
Mode mode_from_json(const Json& value);

// One column both devices changed to different values since the agreed state.
struct Conflict {
    std::string table;
    std::string id;
    std::string column;
    Value kept;
    Value other;
    bool kept_from_client = false;  // "client" when the phone's value was kept, else "host"
};

// {"table","id","column","kept","other","kept_from"}
Json conflict_to_json(const Conflict& conflict);
Json conflicts_to_json(const std::vector<Conflict>& conflicts);

struct MergeResult {
    ChangeSet changes;
    std::vector<Conflict> conflicts;  // in key order, within a record in column order
};

// Merges the PC's changes `pc` and the phone's changes `phone` made since `base` (none when
// there is no agreed state). A delete on either side wins; differing upserts are merged
// column by column.
MergeResult merge_changes(const Snapshot* base, const ChangeSet& pc, const ChangeSet& phone);

struct PcMerge {
    ChangeSet own_changes;  // what the PC writes into its own data
    Snapshot phone_view;    // W: the phone's data as far as the PC knows
    bool replace = false;   // the phone's patch replaces all its data
    std::vector<Conflict> conflicts;
};

PcMerge merge_for_pc(const Snapshot* base, const Snapshot& pc_now, const ChangeSet& phone, Mode mode);

// The patch that takes the phone from W to P1 (every record of P1 when replacing).
ChangeSet patch_for_phone(const Snapshot& phone_view, const Snapshot& pc_after, bool replace);

}  // namespace trekmoor::sync
