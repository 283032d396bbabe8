/*
 * Keeps accounts, friend lists and rooms in one SQLite database. open prepares the file, the
 * tables and all statements once; the other methods then bind values to those statements, step
 * them and turn SQLite's result codes into storeResult values. A null db_ means the store is not
 * open, and the public methods then report failure or return nothing. Adding a friend or a room
 * runs its limit check and its insert in one write transaction, so the limit holds even when
 * another connection writes to the same file.
 */
#include "tools/corvane-server/account_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

namespace pendrel {

// The prepared statements, shared by all calls. Each has to be reset after use, which statementUse
// does, and all have to be finalized before the database is closed.
struct accountStore::statements {
  sqlite3_stmt* findAccount = nullptr;
  sqlite3_stmt* createAccount = nullptr;
  sqlite3_stmt* setPassword = nullptr;
  sqlite3_stmt* friendsOf = nullptr;
  sqlite3_stmt* ownersOf = nullptr;
  sqlite3_stmt* countFriends = nullptr;
  sqlite3_stmt* isFriend = nullptr;
  sqlite3_stmt* addFriend = nullptr;
  sqlite3_stmt* removeFriend = nullptr;
  sqlite3_stmt* rooms = nullptr;
  sqlite3_stmt* countRooms = nullptr;
  sqlite3_stmt* createRoom = nullptr;

  // Finalizing a null statement does nothing, so this also cleans up when open managed to prepare
  // only some of them.
  ~statements() {
    for (sqlite3_stmt* statement : {findAccount, createAccount, setPassword, friendsOf, ownersOf, countFriends,
                                    isFriend, addFriend, removeFriend, rooms, countRooms, createRoom})
      sqlite3_finalize(statement);
  }
};

namespace {

// Runs at every open, so each part has to accept that it already exists. NOCASE makes "Ann" and
// "ann" the same key. The primary key of friends starts with owner, so looking up by friend needs
// the extra index.
constexpr const char* schema =
    "CREATE TABLE IF NOT EXISTS accounts("
    "  name TEXT PRIMARY KEY COLLATE NOCASE,"
    "  password TEXT NOT NULL,"
    "  must_change INTEGER NOT NULL DEFAULT 0,"
    "  created INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS friends("
    "  owner TEXT NOT NULL COLLATE NOCASE REFERENCES accounts(name) ON DELETE CASCADE,"
    "  friend TEXT NOT NULL COLLATE NOCASE REFERENCES accounts(name) ON DELETE CASCADE,"
    "  PRIMARY KEY(owner, friend));"
    "CREATE INDEX IF NOT EXISTS friends_by_friend ON friends(friend);"
    "CREATE TABLE IF NOT EXISTS rooms("
    "  name TEXT PRIMARY KEY COLLATE NOCASE,"
    "  created INTEGER NOT NULL);";

// Binds text parameters in order and steps once; the statement is reset afterwards by the
// caller's guard.
struct statementUse {
  explicit statementUse(sqlite3_stmt* statement) : statement_(statement) {}
  // The reset frees the statement for its next use and ends its hold on the database; clearing the
  // bindings keeps old values from slipping into a later call.
  ~statementUse() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  statementUse& text(int index, const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so value may go away before the statement is
    // stepped.
    sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return *this;
  }
  statementUse& number(int index, int64_t value) {
    sqlite3_bind_int64(statement_, index, value);
    return *this;
  }
  int step() { return sqlite3_step(statement_); }
  std::string column(int index) const {
    // SQLite's pointer is valid only until the next step or reset, so the text is copied into the
    // returned string. NULL becomes an empty string.
    const unsigned char* value = sqlite3_column_text(statement_, index);
    return value ? reinterpret_cast<const char*>(value) : "";
  }
  int64_t columnNumber(int index) const { return sqlite3_column_int64(statement_, index); }
  sqlite3_stmt* statement_;
};

std::vector<std::string> names(sqlite3_stmt* statement, const std::string& key) {
  std::vector<std::string> result;
  statementUse use(statement);
  // The room list has no parameter, so its key is ignored; the friend queries take the key as ?1.
  if (sqlite3_bind_parameter_count(statement) > 0) use.text(1, key);
  while (use.step() == SQLITE_ROW) result.push_back(use.column(0));
  return result;
}

// The file is made, or narrowed, to the owner's read and write before SQLite opens it, so
// the passwords are never readable by others, not even for a moment. SQLite gives its
// write-ahead log and shared-memory files the mode of the database file.
bool prepareFile(const std::string& path, std::string& error) {
  // The mode given here counts only when the file is created; a file that already exists is
  // narrowed by the fchmod below. O_NOFOLLOW refuses a path whose last part is a symbolic link.
  const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (file < 0) {
    error = "cannot open " + path;
    return false;
  }
  const bool narrowed = ::fchmod(file, 0600) == 0;
  ::close(file);
  if (!narrowed) error = "cannot make " + path + " private";
  return narrowed;
}

}  // namespace

// The constructor and destructor are defined below statements because destroying sql_ needs the
// complete type.
accountStore::accountStore() = default;

accountStore::~accountStore() {
  // The statements go first: sqlite3_close refuses to close a database that still has unfinalized
  // ones.
  sql_.reset();
  if (db_) sqlite3_close(db_);
}

sqlite3_stmt* accountStore::prepare(const char* sql) {
  sqlite3_stmt* statement = nullptr;
  // The persistent flag tells SQLite that the statement will be kept and used many times.
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) return nullptr;
  return statement;
}

bool accountStore::execute(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
// IMMEDIATE takes the write lock at once, so nothing another connection writes can come between a
// count and the insert that relies on it.
bool accountStore::begin() { return execute("BEGIN IMMEDIATE"); }
bool accountStore::commit() { return execute("COMMIT"); }
void accountStore::rollback() { execute("ROLLBACK"); }

// Leaves either a fully prepared store or none: after each failure past the opening, the database
// is closed and db_ is null again, and error says what went wrong.
bool accountStore::open(const std::string& path, std::string& error) {
  const bool inMemory = path == ":memory:";  // a store that lives only as long as the process
  if (!inMemory && !prepareFile(path, error)) return false;
  // There is no create flag, because prepareFile has already made the file.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | (inMemory ? SQLITE_OPEN_MEMORY : 0);
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    // A failed open usually still returns a handle, which holds the message and has to be closed
    // after that has been read.
    error = "cannot open the database " + path + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  // Waits up to two seconds for another connection's lock before a call fails as busy.
  sqlite3_busy_timeout(db_, 2000);
  // SQLite leaves foreign keys off unless each connection turns them on. Without them addFriend
  // could not detect an unknown account, and deleting an account would leave its friend rows
  // behind. The tables have to exist before the statements below can be prepared.
  if ((!inMemory && !execute("PRAGMA journal_mode=WAL")) || !execute("PRAGMA foreign_keys=ON") ||
      !execute("PRAGMA synchronous=NORMAL") || !execute(schema)) {
    error = std::string("cannot set up the database: ") + sqlite3_errmsg(db_);
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  sql_ = std::make_unique<statements>();
  sql_->findAccount = prepare("SELECT name, password, must_change FROM accounts WHERE name = ?1");
  sql_->createAccount = prepare("INSERT INTO accounts(name, password, must_change, created) VALUES(?1, ?2, ?3, ?4)");
  sql_->setPassword = prepare("UPDATE accounts SET password = ?2, must_change = 0 WHERE name = ?1");
  // The join returns the name as the account spells it, not as it was typed when the friend was
  // added. New rows get higher rowids, so the latest friend comes first.
  sql_->friendsOf = prepare(
      "SELECT accounts.name FROM friends JOIN accounts ON accounts.name = friends.friend "
      "WHERE friends.owner = ?1 ORDER BY friends.rowid DESC");
  sql_->ownersOf = prepare(
      "SELECT accounts.name FROM friends JOIN accounts ON accounts.name = friends.owner WHERE friends.friend = ?1");
  sql_->countFriends = prepare("SELECT count(*) FROM friends WHERE owner = ?1");
  sql_->isFriend = prepare("SELECT 1 FROM friends WHERE owner = ?1 AND friend = ?2");
  sql_->addFriend = prepare("INSERT INTO friends(owner, friend) VALUES(?1, ?2)");
  sql_->removeFriend = prepare("DELETE FROM friends WHERE owner = ?1 AND friend = ?2");
  sql_->rooms = prepare("SELECT name FROM rooms ORDER BY name COLLATE NOCASE, rowid");
  sql_->countRooms = prepare("SELECT count(*) FROM rooms");
  sql_->createRoom = prepare("INSERT INTO rooms(name, created) VALUES(?1, ?2)");
  for (sqlite3_stmt* statement :
       {sql_->findAccount, sql_->createAccount, sql_->setPassword, sql_->friendsOf, sql_->ownersOf, sql_->countFriends,
        sql_->isFriend, sql_->addFriend, sql_->removeFriend, sql_->rooms, sql_->countRooms, sql_->createRoom}) {
    if (!statement) {
      error = std::string("cannot prepare the database: ") + sqlite3_errmsg(db_);
      // Finalizes the statements that were prepared, since the close below needs them gone.
      sql_.reset();
      sqlite3_close(db_);
      db_ = nullptr;
      return false;
    }
  }
  return true;
}

std::optional<storedAccount> accountStore::findAccount(const std::string& name) {
  if (!db_) return std::nullopt;
  statementUse use(sql_->findAccount);
  use.text(1, name);
  if (use.step() != SQLITE_ROW) return std::nullopt;
  // The name is returned as stored, so looking up "ANN" can give "ann". The result is built before
  // use resets the statement.
  return storedAccount{use.column(0), use.column(1), use.columnNumber(2) != 0};
}

storeResult accountStore::createAccount(const std::string& name, const std::string& password, bool mustChange) {
  if (!db_) return storeResult::failed;
  statementUse use(sql_->createAccount);
  use.text(1, name).text(2, password).number(3, mustChange ? 1 : 0).number(4, static_cast<int64_t>(std::time(nullptr)));
  const int result = use.step();
  if (result == SQLITE_DONE) return storeResult::done;
  // The low byte is the basic result code, even if SQLite gives an extended one: 1555, a primary
  // key conflict, & 0xFF is 19, SQLITE_CONSTRAINT. A name that differs only in case conflicts as
  // well.
  return (result & 0xFF) == SQLITE_CONSTRAINT ? storeResult::exists : storeResult::failed;
}

storeResult accountStore::setPassword(const std::string& name, const std::string& password) {
  if (!db_) return storeResult::failed;
  statementUse use(sql_->setPassword);
  use.text(1, name).text(2, password);
  if (use.step() != SQLITE_DONE) return storeResult::failed;
  // An update that matches no row still ends with SQLITE_DONE, so only the count of changed rows
  // shows that the account is missing.
  return sqlite3_changes(db_) == 1 ? storeResult::done : storeResult::missing;
}

std::vector<std::string> accountStore::friendsOf(const std::string& owner) {
  return db_ ? names(sql_->friendsOf, owner) : std::vector<std::string>{};
}

std::vector<std::string> accountStore::ownersOf(const std::string& name) {
  return db_ ? names(sql_->ownersOf, name) : std::vector<std::string>{};
}

// Works inside one transaction and in this order: already a friend, list full, insert. An owner
// with a full list who adds an existing friend therefore gets exists, not full. Each block ends
// its statementUse, so the statements are reset before the commit or rollback.
storeResult accountStore::addFriend(const std::string& owner, const std::string& name, int32_t limit) {
  if (!db_ || !begin()) return storeResult::failed;
  storeResult result = storeResult::done;
  {
    statementUse known(sql_->isFriend);
    known.text(1, owner).text(2, name);
    if (known.step() == SQLITE_ROW) result = storeResult::exists;
  }
  if (result == storeResult::done) {
    statementUse count(sql_->countFriends);
    count.text(1, owner);
    if (count.step() != SQLITE_ROW) result = storeResult::failed;
    else if (count.columnNumber(0) >= limit) result = storeResult::full;
  }
  if (result == storeResult::done) {
    statementUse insert(sql_->addFriend);
    insert.text(1, owner).text(2, name);
    const int step = insert.step();
    // A duplicate was ruled out above under the same lock, so a constraint failure here means that
    // one of the two names has no account.
    if (step != SQLITE_DONE) result = (step & 0xFF) == SQLITE_CONSTRAINT ? storeResult::missing : storeResult::failed;
  }
  if (result == storeResult::done) {
    if (!commit()) {
      // A failed commit can leave the transaction open, and the next BEGIN would then fail.
      rollback();
      return storeResult::failed;
    }
    return result;
  }
  rollback();
  return result;
}

// Removes only the owner's entry; if the other account lists the owner too, that row stays.
storeResult accountStore::removeFriend(const std::string& owner, const std::string& name) {
  if (!db_) return storeResult::failed;
  statementUse use(sql_->removeFriend);
  use.text(1, owner).text(2, name);
  if (use.step() != SQLITE_DONE) return storeResult::failed;
  return sqlite3_changes(db_) > 0 ? storeResult::done : storeResult::missing;
}

std::vector<std::string> accountStore::rooms() {
  return db_ ? names(sql_->rooms, "") : std::vector<std::string>{};
}

// The count comes before the insert, so when the list is full even a name that is already taken
// gives full, not exists.
storeResult accountStore::createRoom(const std::string& name, int32_t limit) {
  if (!db_ || !begin()) return storeResult::failed;
  storeResult result = storeResult::done;
  {
    statementUse count(sql_->countRooms);
    if (count.step() != SQLITE_ROW) result = storeResult::failed;
    else if (count.columnNumber(0) >= limit) result = storeResult::full;
  }
  if (result == storeResult::done) {
    statementUse insert(sql_->createRoom);
    insert.text(1, name).number(2, static_cast<int64_t>(std::time(nullptr)));
    const int step = insert.step();
    if (step != SQLITE_DONE) result = (step & 0xFF) == SQLITE_CONSTRAINT ? storeResult::exists : storeResult::failed;
  }
  // The commit is tried only after a good insert. If it fails, control falls through to the
  // rollback, and the last line turns the still set done into failed.
  if (result == storeResult::done && commit()) return result;
  rollback();
  return result == storeResult::done ? storeResult::failed : result;
}

}  // namespace pendrel
