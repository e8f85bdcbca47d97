/*
 * Decides at start-up whether the data store opens, stays locked waiting for a key, or fails, and
 * later lets a typed key unlock it. open_at_startup builds a DbState and, under the connection
 * lock via with_slot, runs open_store. open_store reads the protected key file and probes the data
 * file's header. It makes and saves a new key only when none is saved and the header is not Other,
 * encrypts a Plain file in place, and then opens the file. The outcome becomes the status record.
 * unlock_with_key fills an empty slot using a typed key, and encryption_key formats the known key
 * for display.
 */
#include "db/startup.hpp"

#include <cerrno>

#include "db/file.hpp"
#include "db/platform_words.hpp"
#include "platform/files.hpp"

namespace trekmoor::db {

namespace fs = std::filesystem;

namespace {

// The saved key, or why there is none usable. `missing` when the key file does not exist.
struct SavedKey {
    std::optional<std::string> key;
    std::optional<std::string> problem;  // the locked state's reason
};

SavedKey read_saved_key(const fs::path& key_file, const platform::KeyProtection& protection) {
    platform::ReadResult read = platform::read_file(key_file);
    if (!read.bytes) {
        // A missing key file yields neither key nor problem, which open_store treats as having no
        // saved key.
        if (read.error.code == ENOENT) return {};
        return {std::nullopt, "Could not read the encryption key file: " + read.error.message};
    }
    platform::Bytes sealed(read.bytes->begin(), read.bytes->end());
    std::optional<platform::Bytes> plain = protection.unprotect(sealed, platform::kDataKeyLabel);
    if (!plain) return {std::nullopt, std::string(words::kCannotUnprotect)};
    std::string text(plain->begin(), plain->end());
    std::optional<std::string> key;
    // The text is normalized only when the unprotected bytes are valid UTF-8, so bad encoding and
    // a malformed key both give the damaged-file reason.
    if (is_valid_utf8(text)) key = normalize_key(text);
    if (!key) return {std::nullopt, "The encryption key file is damaged."};
    return {std::move(key), std::nullopt};
}

// The decision tree: what the status record becomes, with the connection when it opened.
StatusRecord open_store(DbState& state, Connection& slot) {
    SavedKey saved = read_saved_key(state.key_file(), state.key_protection());
    // A problem is set only when a key file exists but cannot be used, so the data file is not
    // touched.
    if (saved.problem) return StatusRecord::locked(*saved.problem);

    Result<Header> header = probe_header(state.data_file());
    if (!header) return StatusRecord::failed("Could not read the data file: " + header.error());

    std::string key;
    if (saved.key) {
        key = *saved.key;
    } else {
        // A new key could not open a file whose header is Other, so the store is locked instead.
        if (*header == Header::Other) {
            return StatusRecord::locked("The data file is encrypted, but this PC has no saved key for it.");
        }
        key = make_data_key();
        // The fresh key is saved before any file is encrypted with it; if saving fails, this
        // returns before the data file changes.
        if (Status saved_now = save_key_file(state.key_file(), key, state.key_protection()); !saved_now) {
            return StatusRecord::failed(saved_now.error());
        }
    }

    // A Plain file is encrypted with the saved or new key before it is opened, so the connection
    // below always opens with a key.
    if (*header == Header::Plain) {
        if (Status encrypted = encrypt_file_in_place(state.data_file(), key); !encrypted) {
            return StatusRecord::failed("Could not encrypt the data file: " + encrypted.error());
        }
    }

    Result<Connection> conn = open_data_file(state.data_file(), key);
    if (!conn) {
        // Only a wrong key leads to the locked state, where the user can type another key; any
        // other open error is a failure.
        if (conn.error() == kWrongKey) return StatusRecord::locked("The saved key doesn't open this data file.");
        return StatusRecord::failed(conn.error());
    }
    slot = std::move(*conn);
    return StatusRecord::open(std::move(key));
}

}  // namespace

std::shared_ptr<DbState> open_at_startup(const fs::path& data_dir, platform::KeyProtection protection) {
    auto state = std::make_shared<DbState>(data_dir, std::move(protection));
    Status done = state->with_slot([&](Connection& slot) { return state->set_status(open_store(*state, slot)); });
    (void)done;  // a fresh state's locks cannot be broken
    return state;
}

std::shared_ptr<DbState> open_at_startup(const fs::path& data_dir) {
    return open_at_startup(data_dir, platform::KeyProtection::for_this_account());
}

Status unlock_with_key(DbState& state, std::string_view typed) {
    std::optional<std::string> key = normalize_key(typed);
    if (!key) {
        return fail("That isn't a Trekmoor key. A key has 64 letters and digits (0\u20139 and A\u2013F), shown in 8 groups of 8.");
    }
    return state.with_slot([&](Connection& slot) -> Status {
        // An already open slot counts as success without checking the typed key.
        if (slot) return ok_status();
        Result<Connection> conn = open_data_file(state.data_file(), *key);
        if (!conn) {
            if (conn.error() == kWrongKey) return fail("That key doesn't open this data file. Check it and try again.");
            return conn.failure();
        }
        // The key is saved only after it has opened the file, and the slot stays empty if saving
        // fails.
        TRY_STATUS(save_key_file(state.key_file(), *key, state.key_protection()));  // conn closes on failure
        slot = std::move(*conn);
        // The status lock is taken while the connection lock is still held, which keeps the lock
        // order of DbState.
        return state.set_status(StatusRecord::open(*key));
    });
}

Result<std::string> encryption_key(DbState& state) {
    // Fails with kLocked when no key is known, or with kUnavailable when the status lock is
    // broken.
    Result<std::string> key = state.get_data_key();
    if (!key) return key.failure();
    return display_key(*key);
}

}  // namespace trekmoor::db
