/* Reads a data file with nothing but the SQLite3 Multiple Ciphers library: proves the file
 * is the library's own format with its default cipher, keyed by the key text as a passphrase.
 *
 * usage: db_independent_reader FILE KEY
 * Prints every setting as "id=value" and every category id, one per line, in id order;
 * exits 1 when the file cannot be read with that key. */
#include <sqlite3.h>
#include <stdio.h>
#include <string.h>

static int print_rows(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = NULL;
    int rc;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, NULL) != SQLITE_OK) {
        fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        return 1;
    }
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        printf("%s\n", (const char*)sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) {
        fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    sqlite3* db = NULL;
    char pragma[200];
    int failed;
    if (argc != 3 || strlen(argv[2]) > 100) {
        fprintf(stderr, "usage: db_independent_reader FILE KEY\n");
        return 2;
    }
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK) {
        fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        sqlite3_close(db);
        return 1;
    }
    snprintf(pragma, sizeof pragma, "PRAGMA key = '%s'", argv[2]);
    failed = sqlite3_exec(db, pragma, NULL, NULL, NULL) != SQLITE_OK;
    if (!failed) failed = print_rows(db, "SELECT id || '=' || value FROM setting ORDER BY id");
    if (!failed) failed = print_rows(db, "SELECT id FROM category ORDER BY id");
    sqlite3_close(db);
    return failed ? 1 : 0;
}
