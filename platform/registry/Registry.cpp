#include "platform/registry/Registry.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/os/Folders.h"
#include "platform/os/Places.h"

// Storage: one SQLite file per hive, in rollback-journal mode so that a user who may only
// read a hive (the machine hive of another owner) can still read it: WAL would need its
// shared-memory file made beside the hive. Every key is one row named by its full path;
// paths and value names compare with NOCASE (ASCII case folding).
//
// Each thread keeps its connection to each hive open, and what it has read, for as long as
// no other connection (of this process or another) has committed a change: SQLite's
// data_version tells, at the cost of one read of the file's header. So the status poll's
// read of an unchanged hive costs a few system calls instead of an open, a schema parse and
// a close. Nothing of this shows to a caller: a key opened sees every change committed
// before, by this connection or any other.
namespace platform {
namespace {

// About five seconds of 1 ms waits for another connection's lock. Short steps, so that a
// writer of another process gets its turn soon after the lock is free.
constexpr int kBusyAttempts = 5000;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS reg_key("
    " id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE COLLATE NOCASE);"
    "CREATE TABLE IF NOT EXISTS reg_value("
    " key INTEGER NOT NULL REFERENCES reg_key(id), name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, name)) WITHOUT ROWID;";

int WaitWhileBusy(void*, int attempts) {
  if (attempts >= kBusyAttempts) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 1;
}

// The path's keys from the root down, each named by its full path ("" is the root itself).
// Empty components (doubled or outer backslashes) are dropped.
std::vector<std::string> KeyChain(const std::string& path) {
  std::vector<std::string> chain{""};
  std::string current;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      if (!current.empty()) current += '\\';
      current += path.substr(start, end - start);
      chain.push_back(current);
    }
    start = end + 1;
  }
  return chain;
}

struct StoredValue {
  RegDataType type;
  std::vector<uint8_t> data;
};

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) Raise();
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, const std::string& text) {
    return Check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
  }
  Statement& Bind(int index, int64_t number) { return Check(sqlite3_bind_int64(stmt_, index, number)); }
  Statement& Bind(int index, const std::vector<uint8_t>& bytes) {
    // A null pointer would bind NULL; an empty value is a zero-length blob.
    static const uint8_t none = 0;
    const void* start = bytes.empty() ? &none : bytes.data();
    return Check(sqlite3_bind_blob(stmt_, index, start, static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
  }

  // True while a row is there to read.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) Raise();
    return false;
  }
  int64_t Integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::vector<uint8_t> Blob(int column) const {
    const auto* start = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
    return start ? std::vector<uint8_t>(start, start + sqlite3_column_bytes(stmt_, column)) : std::vector<uint8_t>{};
  }

 private:
  Statement& Check(int rc) {
    if (rc != SQLITE_OK) Raise();
    return *this;
  }
  [[noreturn]] void Raise() const { throw ERegistryException(sqlite3_errmsg(db_)); }

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// One connection to a hive file.
class Hive {
 public:
  // Without create, an absent file (or folder) is an error and nothing is made. A shared
  // hive (the machine's) is written by every user of the computer: the folder levels it
  // makes are everyone's, as the data folders are, and so is the file where they may write.
  Hive(const std::string& file, bool create, bool shared) : file_(file) {
    const std::string folder = std::filesystem::path(file).parent_path();
    if (create) MakeFolder(folder, shared);
    // Which file the connection holds: taken before the open, so that a file replaced in
    // between shows as replaced at the next use, never the other way round.
    const bool existed = ::stat(file.c_str(), &identity_) == 0;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close_v2(db_);
      throw ERegistryException("Cannot open " + file + ": " + message);
    }
    if (!existed) {  // made by this open
      // SQLite gives its journal the hive's mode, so the journal that another user's write
      // leaves behind stays writable as well.
      if (shared) MakeWritableAsItsFolder(file);
      ::stat(file.c_str(), &identity_);
    }
    sqlite3_busy_handler(db_, WaitWhileBusy, nullptr);
  }
  ~Hive() { sqlite3_close_v2(db_); }
  Hive(const Hive&) = delete;
  Hive& operator=(const Hive&) = delete;

  // True while the path still names the file this connection holds: a hive deleted or
  // replaced meanwhile needs a connection of its own.
  bool Holds(const std::string& file) const {
    struct stat now {};
    return file == file_ && ::stat(file.c_str(), &now) == 0 && now.st_ino == identity_.st_ino &&
           now.st_dev == identity_.st_dev;
  }

  // Forgets what was read when another connection has committed since the last look.
  void Revalidate() {
    Statement version(db_, "PRAGMA data_version");
    version.Step();
    const int64_t now = version.Integer(0);
    if (now != dataVersion_) Forget();
    dataVersion_ = now;
  }

  // Nothing when the key, or the hive's tables, do not exist.
  std::optional<int64_t> FindKey(const std::string& path) {
    const auto [known, fresh] = keys_.try_emplace(Folded(path));
    if (!fresh) return known->second;
    known->second = LookUpKey(path);
    return known->second;
  }

  // Makes the tables and every missing key of the chain; the id of its last key.
  int64_t MakeKey(const std::vector<std::string>& chain) {
    int64_t id = 0;
    Write([&] {
      Exec(kSchema);
      for (const std::string& path : chain)
        Statement(db_, "INSERT OR IGNORE INTO reg_key(path) VALUES(?)").Bind(1, path).Step();
      Statement find(db_, "SELECT id FROM reg_key WHERE path = ?");
      find.Bind(1, chain.back()).Step();
      id = find.Integer(0);
    });
    return id;
  }

  std::optional<StoredValue> FindValue(int64_t key, const std::string& name) {
    const auto [known, fresh] = values_.try_emplace({key, Folded(name)});
    if (!fresh) return known->second;
    known->second = LookUpValue(key, name);
    return known->second;
  }

  void StoreValue(int64_t key, const std::string& name, RegDataType type, const std::vector<uint8_t>& data) {
    Write([&] { Upsert(key, name, type, data); });
  }

  // Looks at the stored value and stores the new one unless `keep` holds for what it found,
  // both inside one write transaction. True when it stored.
  bool StoreValueUnless(int64_t key, const std::string& name, RegDataType type, const std::vector<uint8_t>& data,
                        const std::function<bool(const std::optional<StoredValue>&)>& keep) {
    bool stored = false;
    Write([&] {
      if (keep(LookUpValue(key, name))) return;
      Upsert(key, name, type, data);
      stored = true;
    });
    return stored;
  }

 private:
  static void MakeFolder(const std::string& folder, bool shared) {
    if (shared) {
      if (MakeFolderPath(folder) != 0)
        throw ERegistryException("Cannot make " + folder + ": " + FolderWriteError(folder));
      return;
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw ERegistryException("Cannot make " + folder + ": " + error.message());
  }

  void Exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw ERegistryException(sqlite3_errmsg(db_));
  }

  // Names as NOCASE compares them: ASCII letters folded.
  static std::string Folded(std::string text) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  }

  void Forget() {
    keys_.clear();
    values_.clear();
  }

  std::optional<StoredValue> LookUpValue(int64_t key, const std::string& name) {
    Statement find(db_, "SELECT type, data FROM reg_value WHERE key = ? AND name = ?");
    find.Bind(1, key).Bind(2, name);
    if (!find.Step()) return std::nullopt;
    return StoredValue{static_cast<RegDataType>(find.Integer(0)), find.Blob(1)};
  }

  // Replaces a value of the same name whatever its type; the first writer's spelling of
  // the name stays, as key names do.
  void Upsert(int64_t key, const std::string& name, RegDataType type, const std::vector<uint8_t>& data) {
    Statement(db_,
              "INSERT INTO reg_value(key, name, type, data) VALUES(?, ?, ?, ?)"
              " ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data")
        .Bind(1, key).Bind(2, name).Bind(3, static_cast<int64_t>(type)).Bind(4, data).Step();
  }

  std::optional<int64_t> LookUpKey(const std::string& path) {
    Statement tables(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'reg_key'");
    if (!tables.Step()) return std::nullopt;
    Statement find(db_, "SELECT id FROM reg_key WHERE path = ?");
    find.Bind(1, path);
    if (!find.Step()) return std::nullopt;
    return find.Integer(0);
  }

  // IMMEDIATE takes the write lock first, so that two writers never both hold a read lock
  // and want to upgrade it (SQLite answers that deadlock with an error, not a wait). What
  // was read is forgotten: data_version does not move for this connection's own changes.
  template <class Work>
  void Write(Work work) {
    Forget();
    Exec("BEGIN IMMEDIATE");
    try {
      work();
      Exec("COMMIT");
    } catch (const ERegistryException&) {
      // When the failure already ended the transaction this rollback has nothing to undo.
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  std::string file_;
  struct stat identity_ {};
  sqlite3* db_ = nullptr;
  int64_t dataVersion_ = -1;
  std::map<std::string, std::optional<int64_t>> keys_;  // by folded path
  std::map<std::pair<int64_t, std::string>, std::optional<StoredValue>> values_;  // by key and folded name
};

std::string HiveFile(RootKey root) { return root == RootKey::LocalMachine ? MachineHivePath() : UserHivePath(); }

std::vector<uint8_t> LittleEndian(int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
          static_cast<uint8_t>(bits >> 24)};
}

// The calling thread's connection to the root's hive, opened when it has none yet or when
// the hive file has moved (another root, a file deleted or replaced). Without create, an
// absent file raises and nothing is made.
std::shared_ptr<Hive> KeptHive(RootKey root, bool create) {
  // One per root: a thread that moves to another root (a test's own) closes the old one.
  thread_local std::array<std::shared_ptr<Hive>, 2> kept;
  std::shared_ptr<Hive>& hive = kept[root == RootKey::LocalMachine ? 0 : 1];
  const std::string file = HiveFile(root);
  if (!hive || !hive->Holds(file)) {
    hive.reset();
    hive = std::make_shared<Hive>(file, create, root == RootKey::LocalMachine);
  }
  hive->Revalidate();
  return hive;
}

[[noreturn]] void InvalidType(const std::string& name) {
  throw ERegistryException("Invalid data type for '" + name + "'");
}

// The integer a REG_DWORD of 4 bytes holds; any other value raises.
int32_t IntegerOf(const StoredValue& value, const std::string& name) {
  if (value.type != RegDataType::Integer || value.data.size() != 4) InvalidType(name);
  const auto& d = value.data;
  return static_cast<int32_t>(uint32_t{d[0]} | uint32_t{d[1]} << 8 | uint32_t{d[2]} << 16 | uint32_t{d[3]} << 24);
}

}  // namespace

struct TRegistry::Impl {
  uint32_t access;
  RootKey root = RootKey::CurrentUser;
  std::shared_ptr<Hive> hive;  // while a key is open
  int64_t key = 0;

  Hive& OpenHive(uint32_t right) const {
    if ((access & right) == 0) throw ERegistryException("Access denied");
    if (!hive) throw ERegistryException("No registry key is open");
    return *hive;
  }
  StoredValue Read(const std::string& name) const {
    std::optional<StoredValue> value = OpenHive(KEY_QUERY_VALUE).FindValue(key, name);
    if (!value) InvalidType(name);
    return *value;
  }
};

TRegistry::TRegistry(uint32_t access) : impl_(std::make_unique<Impl>()) { impl_->access = access; }

TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(RootKey root) {
  CloseKey();
  impl_->root = root;
}

bool TRegistry::OpenKey(const std::string& path, bool canCreate) {
  CloseKey();
  const bool mayCreate = canCreate && (impl_->access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != 0;
  try {
    std::shared_ptr<Hive> hive = KeptHive(impl_->root, mayCreate);
    const std::vector<std::string> chain = KeyChain(path);
    std::optional<int64_t> key = hive->FindKey(chain.back());
    if (!key && mayCreate) key = hive->MakeKey(chain);
    if (!key) return false;
    impl_->hive = std::move(hive);
    impl_->key = *key;
    return true;
  } catch (const ERegistryException&) {
    return false;
  }
}

void TRegistry::CloseKey() { impl_->hive.reset(); }

bool TRegistry::ValueExists(const std::string& name) {
  return impl_->OpenHive(KEY_QUERY_VALUE).FindValue(impl_->key, name).has_value();
}

RegDataType TRegistry::GetDataType(const std::string& name) {
  std::optional<StoredValue> value = impl_->OpenHive(KEY_QUERY_VALUE).FindValue(impl_->key, name);
  return value ? value->type : RegDataType::None;
}

std::string TRegistry::ReadString(const std::string& name) {
  const StoredValue value = impl_->Read(name);
  if (value.type != RegDataType::String) InvalidType(name);
  std::string text(value.data.begin(), value.data.end());
  return text.substr(0, text.find('\0'));
}

int32_t TRegistry::ReadInteger(const std::string& name) { return IntegerOf(impl_->Read(name), name); }

std::vector<uint8_t> TRegistry::ReadBinaryData(const std::string& name) { return impl_->Read(name).data; }

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  std::vector<uint8_t> data(value.begin(), value.end());
  data.push_back(0);
  WriteData(name, RegDataType::String, data);
}

void TRegistry::WriteInteger(const std::string& name, int32_t value) {
  WriteData(name, RegDataType::Integer, LittleEndian(value));
}

void TRegistry::WriteData(const std::string& name, RegDataType type, const std::vector<uint8_t>& data) {
  impl_->OpenHive(KEY_SET_VALUE).StoreValue(impl_->key, name, type, data);
}

bool TRegistry::WriteIntegerUnless(const std::string& name, int32_t value, int32_t keep) {
  impl_->OpenHive(KEY_QUERY_VALUE);  // the look is a read: it needs the right to read as well
  return impl_->OpenHive(KEY_SET_VALUE)
      .StoreValueUnless(impl_->key, name, RegDataType::Integer, LittleEndian(value),
                        [&](const std::optional<StoredValue>& stored) {
                          return stored && stored->type == RegDataType::Integer && IntegerOf(*stored, name) == keep;
                        });
}

}  // namespace platform
