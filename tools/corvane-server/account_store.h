#pragma once
// What the rendezvous service keeps between runs: accounts, each account's friends (newest
// first) and the chat rooms. One SQLite file, opened in WAL mode with mode 0600: the login
// proof needs every password itself, so the file is readable by the service's user only.
// Every change is one transaction through a statement prepared at open; names and texts
// are bound, never spliced into SQL.
//
// Account and room names compare without regard to letter case; the stored spelling is
// the one the service shows.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace pendrel {

struct storedAccount {
  std::string name;      // as created
  std::string password;
  bool mustChangePassword = false;  // set by add-user --temporary; cleared by a change
};

enum class storeResult { done, exists, missing, full, failed };

class accountStore {
 public:
  accountStore();
  ~accountStore();
  accountStore(const accountStore&) = delete;
  accountStore& operator=(const accountStore&) = delete;

  // Opens (creating when missing) the file at path, or a store in memory for ":memory:";
  // error holds the reason on failure.
  bool open(const std::string& path, std::string& error);
  bool isOpen() const { return db_ != nullptr; }

  std::optional<storedAccount> findAccount(const std::string& name);
  storeResult createAccount(const std::string& name, const std::string& password, bool mustChange);
  storeResult setPassword(const std::string& name, const std::string& password);

  // Friends of owner, newest addition first, in their stored spelling.
  std::vector<std::string> friendsOf(const std::string& owner);
  // Accounts that list name as a friend (they see its presence).
  std::vector<std::string> ownersOf(const std::string& name);
  // done, exists (already a friend), missing (no such account), full (limit reached).
  storeResult addFriend(const std::string& owner, const std::string& name, int32_t limit);
  storeResult removeFriend(const std::string& owner, const std::string& name);

  std::vector<std::string> rooms();
  storeResult createRoom(const std::string& name, int32_t limit);

 private:
  sqlite3_stmt* prepare(const char* sql);
  bool execute(const char* sql);
  bool begin();
  bool commit();
  void rollback();

  sqlite3* db_ = nullptr;
  struct statements;
  std::unique_ptr<statements> sql_;
};

}  // namespace pendrel
