/*
 * Wraps SQLite's connection, statement and transaction handles in classes that release them in
 * their destructors and turn error codes into SqliteError. A Statement is prepared on a Database's
 * handle, bound, and stepped until no row is left. A Transaction begins in its constructor and is
 * undone by its destructor unless Commit succeeded.
 */
#include "tools/stats/sqlite_db.h"

#include <sqlite3.h>

namespace norr::stats {
namespace {

// A null handle is what SQLite leaves when it could not even allocate the connection, so there is
// no message to ask it for.
[[noreturn]] void Throw(sqlite3* db, const std::string& what) {
  throw SqliteError(what + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory"));
}

}  // namespace

Statement::Statement(sqlite3* db, const std::string& sql) : m_db(db) {
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &m_stmt, nullptr) != SQLITE_OK) {
    Throw(db, "cannot prepare \"" + sql + "\"");
  }
}

Statement::~Statement() { sqlite3_finalize(m_stmt); }

Statement& Statement::Bind(int index, int64_t value) {
  if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK) Throw(m_db, "bind");
  return *this;
}

Statement& Statement::Bind(int index, const std::string& value) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may go away before Step.
  // The explicit length keeps any NUL bytes inside it.
  if (sqlite3_bind_text(m_stmt, index, value.data(), static_cast<int>(value.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    Throw(m_db, "bind");
  }
  return *this;
}

Statement& Statement::Bind(int index, const std::optional<int64_t>& value) {
  // An empty optional is stored as NULL, which IsNull can tell from 0 when the row is read back.
  return value ? Bind(index, *value) : BindNull(index);
}

Statement& Statement::BindNull(int index) {
  if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK) Throw(m_db, "bind");
  return *this;
}

bool Statement::Step() {
  const int code = sqlite3_step(m_stmt);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  Throw(m_db, "step");
}

void Statement::Run() {
  while (Step()) {
  }
  Reset();
}

void Statement::Reset() {
  // sqlite3_reset keeps the bound values, so they are cleared separately; a parameter not bound
  // again is then NULL rather than left over from the last run.
  sqlite3_reset(m_stmt);
  sqlite3_clear_bindings(m_stmt);
}

int64_t Statement::Int(int column) const { return sqlite3_column_int64(m_stmt, column); }

bool Statement::IsNull(int column) const {
  return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

std::string Statement::Text(int column) const {
  // The text is fetched before its length, because fetching may convert the value and the length
  // must be that of the converted text. NULL comes back as an empty string.
  const unsigned char* text = sqlite3_column_text(m_stmt, column);
  const int length = sqlite3_column_bytes(m_stmt, column);
  return text != nullptr ? std::string(reinterpret_cast<const char*>(text), length) : std::string();
}

Database::Database(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    const std::string message = "cannot open " + path;
    // SQLite usually leaves a handle even when opening fails. Its message is copied before the
    // handle is closed, and it is closed here because the destructor does not run when a
    // constructor throws.
    std::string reason = m_db != nullptr ? sqlite3_errmsg(m_db) : "out of memory";
    sqlite3_close(m_db);
    m_db = nullptr;
    throw SqliteError(message + ": " + reason);
  }
  // Another run holding the file (a report being written) is waited for, not failed.
  sqlite3_busy_timeout(m_db, 30000);
}

// Statements on this handle must be destroyed first: sqlite3_close refuses to close a connection
// that still has unfinalized ones.
Database::~Database() { sqlite3_close(m_db); }

void Database::Exec(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    const std::string text = message != nullptr ? message : "unknown error";
    sqlite3_free(message);
    throw SqliteError(text);
  }
}

// IMMEDIATE takes the write lock at the start, so waiting for another writer happens here and not
// at the first write.
Transaction::Transaction(Database& db) : m_db(db) { m_db.Exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  if (!m_open) return;
  try {
    m_db.Exec("ROLLBACK");
  } catch (const SqliteError&) {
    // Nothing more to undo: SQLite rolled back already.
  }
}

void Transaction::Commit() {
  m_db.Exec("COMMIT");
  // Reached only when COMMIT did not throw; otherwise m_open stays true and the destructor rolls
  // back.
  m_open = false;
}

}  // namespace norr::stats
