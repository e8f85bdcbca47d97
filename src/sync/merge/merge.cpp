/*
 * Merges the PC's and the phone's change sets for one sync and shapes the results. merge_changes
 * walks both key-sorted sets together. A key changed on only one side passes through, a delete
 * beats an upsert, and equal upserts are kept once. Differing upserts are merged column by column
 * against the base record, and conflicts are collected. merge_for_pc uses the base when one
 * exists; otherwise the mode decides. patch_for_phone then builds what the phone still lacks.
 */
#include "sync/merge/merge.hpp"

#include <algorithm>
#include <utility>

namespace trekmoor::sync {

const char* mode_name(Mode mode) {
    switch (mode) {
        case Mode::Replace: return "replace";
        case Mode::Push: return "push";
        // Every other mode, Merge included, is named "merge".
        default: return "merge";
    }
}

// A non-string value or unknown text becomes Merge.
Mode mode_from_json(const Json& value) {
    if (value.is_string()) {
        const auto& s = value.get_ref<const std::string&>();
        if (s == "push") return Mode::Push;
        if (s == "replace") return Mode::Replace;
    }
    return Mode::Merge;
}

Json conflict_to_json(const Conflict& c) {
    Json j = Json::object();
    j["table"] = c.table;
    j["id"] = c.id;
    j["column"] = c.column;
    j["kept"] = value_to_json(c.kept);
    j["other"] = value_to_json(c.other);
    j["kept_from"] = c.kept_from_client ? "client" : "host";
    return j;
}

Json conflicts_to_json(const std::vector<Conflict>& conflicts) {
    Json out = Json::array();
    for (const auto& c : conflicts) out.push_back(conflict_to_json(c));
    return out;
}

namespace {

const Value kNull = std::monostate{};

// An absent member reads as null, so a column that only one side has is compared against null.
const Value& member_or_null(const Record& r, std::string_view name) {
    const Value* v = r.find(name);
    return v ? *v : kNull;
}

// Returns Value's fourth alternative as text; any other alternative gives an empty view.
std::string_view text_of(const Value& v) { return v.index() == 3 ? std::string_view(std::get<3>(v)) : std::string_view(); }

// Merges two differing upserts of one key column by column.
Record merge_records(const Key& key, const Record* base, const Record& a, const Record& c,
                     std::vector<Conflict>& conflicts, NamePool& pool) {
    // The phone's record is newer only when its updated_at text is greater.
    const bool phone_newer = c.text_or_empty("updated_at") > a.text_or_empty("updated_at");
    // set_union needs both name lists sorted. It yields their sorted union with each name once.
    Names names;
    names.reserve(std::max(a.size(), c.size()));
    std::set_union(a.names()->begin(), a.names()->end(), c.names()->begin(), c.names()->end(),
                   std::back_inserter(names));
    std::vector<Value> merged;
    merged.reserve(names.size());
    for (const auto& column : names) {
        const Value& av = member_or_null(a, column);
        const Value& cv = member_or_null(c, column);
        if (values_equal(av, cv)) {
            merged.push_back(av);
        } else if (column == "updated_at") {
            // The record with the newer updated_at wins. phone_newer needs strictly greater text,
            // so a tie goes to the PC.
            merged.push_back(phone_newer ? cv : av);
        } else if (column == "created_at") {
            // The earlier created_at text is kept. Non-text reads as empty and sorts first, so a
            // null created_at on the phone beats a text one on the PC.
            merged.push_back(text_of(cv) < text_of(av) ? cv : av);
        } else if (base != nullptr) {
            // A side still equal to the base left the column alone, so the other side's change
            // wins. When both changed it, the newer record wins and a conflict records the kept
            // and the other value.
            const Value& bv = member_or_null(*base, column);
            if (values_equal(bv, av)) {
                merged.push_back(cv);
            } else if (values_equal(bv, cv)) {
                merged.push_back(av);
            } else {
                merged.push_back(phone_newer ? cv : av);
                conflicts.push_back(Conflict{key.table, key.id, column, phone_newer ? cv : av, phone_newer ? av : cv,
                                             phone_newer});
            }
        } else {
            // Without a base record the newer record wins and no conflict is recorded.
            merged.push_back(phone_newer ? cv : av);
        }
    }
    // The pool interns the name lists so that merged records can share them.
    return Record(pool.intern(std::move(names)), std::move(merged));
}

// The changes of `merged` that would alter `current`.
ChangeSet changes_altering(ChangeSet merged, const Snapshot& current) {
    // Both are sorted by key, so s only moves forward.
    ChangeSet out;
    out.reserve(merged.size());
    auto s = current.begin();
    for (auto& change : merged) {
        while (s != current.end() && s->key < change.key) ++s;
        const bool present = s != current.end() && s->key == change.key;
        // A delete is kept only if the key exists now; an upsert is kept when its key is absent or
        // its record differs.
        if (change.is_delete()) {
            if (present) out.push_back(std::move(change));
        } else if (!present || !records_equal(s->record, *change.record)) {
            out.push_back(std::move(change));
        }
    }
    return out;
}

}  // namespace

// Both change sets must be sorted by key for this two-pointer walk.
MergeResult merge_changes(const Snapshot* base, const ChangeSet& pc, const ChangeSet& phone) {
    MergeResult out;
    out.changes.reserve(pc.size() + phone.size());
    NamePool pool;
    auto a = pc.begin();
    auto c = phone.begin();
    while (a != pc.end() || c != phone.end()) {
        // A PC change goes first when the phone's set is used up or the PC key is smaller.
        if (c == phone.end() || (a != pc.end() && a->key < c->key)) {
            out.changes.push_back(*a++);
        } else if (a == pc.end() || c->key < a->key) {
            out.changes.push_back(*c++);
        } else {
            // A delete on either side wins over the other side's upsert.
            if (a->is_delete() || c->is_delete()) {
                out.changes.push_back(Change{a->key, std::nullopt});
            } else if (records_equal(*a->record, *c->record)) {
                out.changes.push_back(*a);
            } else {
                // The base record is looked up only when the two upserts differ.
                const Record* b = base ? base->find(a->key) : nullptr;
                out.changes.push_back(
                    Change{a->key, merge_records(a->key, b, *a->record, *c->record, out.conflicts, pool)});
            }
            ++a;
            ++c;
        }
    }
    return out;
}

PcMerge merge_for_pc(const Snapshot* base, const Snapshot& pc_now, const ChangeSet& phone, Mode mode) {
    PcMerge out;
    if (base != nullptr) {
        // phone_view is the base with the phone's changes applied.
        out.phone_view = apply_to_snapshot(*base, phone);
        MergeResult m = merge_changes(base, diff_snapshots(*base, pc_now), phone);
        out.own_changes = changes_altering(std::move(m.changes), pc_now);
        out.conflicts = std::move(m.conflicts);
        return out;
    }
    switch (mode) {
        case Mode::Replace:
            // For replace nothing is computed; the caller acts on the flag.
            out.replace = true;
            return out;
        case Mode::Push:
            // Push builds the phone view from an empty snapshot. own_changes then makes the PC
            // equal to it, deleting PC records the phone does not send.
            out.phone_view = apply_to_snapshot(Snapshot{}, phone);
            out.own_changes = diff_snapshots(pc_now, out.phone_view);
            return out;
        case Mode::Merge:
        default: {
            out.phone_view = apply_to_snapshot(Snapshot{}, phone);
            // With no base, every PC record becomes an upsert. Differing records are then settled
            // by updated_at without any conflicts.
            MergeResult m = merge_changes(nullptr, all_as_upserts(pc_now), phone);
            out.own_changes = changes_altering(std::move(m.changes), pc_now);
            out.conflicts = std::move(m.conflicts);
            return out;
        }
    }
}

ChangeSet patch_for_phone(const Snapshot& phone_view, const Snapshot& pc_after, bool replace) {
    // Replace sends every PC record; otherwise only the differences from the phone's view.
    if (replace) return all_as_upserts(pc_after);
    return diff_snapshots(phone_view, pc_after);
}

}  // namespace trekmoor::sync
