#include "components/profiles/profile_store_internal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/support/test_helpers.h"

namespace zantry {
namespace {

using testing::read_file;
using testing::ScratchDir;

namespace fs = std::filesystem;

void write_file(const fs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }

PoolConfig lab_pool() {
  PoolConfig pool;
  pool.interface_name = "eth1";
  return pool;
}

class ProfileStoreTest : public ::testing::Test {
 protected:
  ProfileStore open() {
    auto store = open_profile_store_at(path_);
    EXPECT_TRUE(store) << (store ? "" : message(store.error()));
    return store ? *store : in_memory_profile_store();
  }
  // The store start-up goes on with when `path_` does not open: every change is refused
  // with the reason, nothing changes in memory, and the file (whatever it is) stays.
  void expect_refused(std::string_view reason, const char* name) {
    auto opened = open_profile_store_at(path_);
    ASSERT_FALSE(opened) << name;
    EXPECT_EQ(open_failure_reason(opened.error()), reason) << name;
    auto store = profile_store_after_failed_open(opened.error());
    const std::string refusal = "Saved profiles could not be read from " + path_.string() + " (" +
                                std::string(reason) +
                                "); nothing was saved. Fix or remove that file, then try again.";
    auto added = add_saved_profile(store, "Lab", lab_pool());
    ASSERT_FALSE(added) << name;
    EXPECT_EQ(message(added.error()), refusal) << name;
    EXPECT_EQ(message(rename_saved_profile(store, "prof-1", "Bench").error()), refusal) << name;
    EXPECT_EQ(message(delete_saved_profile(store, "prof-1").error()), refusal) << name;
    EXPECT_EQ(message(save_profile_store(store).error()), refusal) << name;
    EXPECT_TRUE(list_saved_profiles(store).empty()) << name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(path_.parent_path() / "profiles.json.tmp"))) << name;
  }

  ScratchDir scratch_{"zantry-profiles"};
  fs::path root_ = scratch_.path();
  fs::path path_ = root_ / "config" / "Zantry" / "profiles.json";
};

TEST_F(ProfileStoreTest, FirstSaveCreatesFolderAndFile) {
  auto store = open();
  EXPECT_EQ(store.path, path_);
  EXPECT_TRUE(list_saved_profiles(store).empty());
  EXPECT_FALSE(fs::exists(path_.parent_path()));  // opening writes nothing

  auto added = add_saved_profile(store, "  Lab bench\t", lab_pool());
  ASSERT_TRUE(added) << message(added.error());
  EXPECT_EQ(added->name, "Lab bench");
  EXPECT_EQ(pool_from_saved_profile(*added), lab_pool());
  EXPECT_FALSE(fs::exists(path_.parent_path() / "profiles.json.tmp"));

  auto reopened = open();
  ASSERT_EQ(list_saved_profiles(reopened).size(), 1u);
  EXPECT_EQ(list_saved_profiles(reopened)[0], *added);
  EXPECT_EQ(read_file(path_), serialize_profile_file(reopened.file).value());
}

TEST_F(ProfileStoreTest, NameAndIdRules) {
  auto store = open();
  EXPECT_EQ(add_saved_profile(store, " \t\u3000", lab_pool()).error().kind, ProfileError::Kind::NameRequired);
  EXPECT_TRUE(store.file.profiles.empty());
  EXPECT_FALSE(fs::exists(path_));

  // Two profiles with one id, as a clock set back or a hand edit can leave them.
  auto pool = lab_pool();
  store.file.profiles = {saved_profile_from_pool("prof-1", "a", pool),
                         saved_profile_from_pool("prof-2", "b", pool),
                         saved_profile_from_pool("prof-1", "c", pool)};
  EXPECT_EQ(message(rename_saved_profile(store, "prof-unknown", "  ").error()), "profile name is required");
  EXPECT_EQ(message(rename_saved_profile(store, "prof-unknown", "x").error()), "profile not found");
  EXPECT_EQ(rename_saved_profile(store, "PROF-1", "x").error().kind, ProfileError::Kind::NotFound);
  EXPECT_FALSE(fs::exists(path_));  // refusals write nothing

  auto renamed = rename_saved_profile(store, "prof-1", " first ");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->name, "first");
  EXPECT_EQ(find_saved_profile(store, "prof-1").value()->name, "first");
  EXPECT_EQ(store.file.profiles[2].name, "c");

  ASSERT_TRUE(delete_saved_profile(store, "prof-1"));
  ASSERT_EQ(store.file.profiles.size(), 1u);
  EXPECT_EQ(store.file.profiles[0].id, "prof-2");
  EXPECT_EQ(open().file, store.file);
  EXPECT_EQ(message(find_saved_profile(store, "prof-1").error()), "profile not found");
}

TEST_F(ProfileStoreTest, DeletingUnknownIdLeavesFileUntouched) {
  auto store = open();
  ASSERT_TRUE(add_saved_profile(store, "Lab", lab_pool()));
  const auto bytes = read_file(path_);
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(path_, old_time);

  EXPECT_EQ(message(delete_saved_profile(store, "prof-none").error()), "profile not found");
  EXPECT_EQ(read_file(path_), bytes);
  EXPECT_EQ(fs::last_write_time(path_), old_time);
}

// Files a newer version, a hand edit, a crash of another program or a mistaken link can
// leave: each is kept byte for byte, and the store says why it cannot save.
TEST_F(ProfileStoreTest, ADamagedFileIsKeptAndEveryChangeIsRefused) {
  const std::string profile =
      R"({"id":"a","name":"Kit","interfaceName":"eth1","serverIp":"10.0.0.1","subnetMask":"255.255.255.0",)"
      R"("gateway":null,"dns":[],"rangeStart":"10.0.0.10","rangeEnd":"10.0.0.20","leaseTimeSecs":3600})";
  auto file_of = [](const std::string& profiles) { return R"({"version":1,"profiles":[)" + profiles + "]}"; };
  auto with = [&](std::string_view from, std::string_view to) {
    std::string p = profile;
    p.replace(p.find(from), from.size(), to);
    return file_of(p);
  };
  struct Case {
    const char* name;
    std::string contents;  // empty: made by `make`
    std::string reason;
    void (*make)(const fs::path& path) = nullptr;
  };
  const std::string deep =
      R"({"version":1,"profiles":)" + std::string(10000, '[') + std::string(10000, ']') + "}";
  const Case cases[] = {
      {"repeated key", with(R"("gateway":null)", R"("gateway":null,"gateway":"10.0.0.1")"),
       "duplicate field `gateway`"},
      {"repeated version", R"({"version":1,"version":1,"profiles":[]})", "duplicate field `version`"},
      {"truncated", "{\"version\": 1, \"profiles\": [",
       "parse error at line 1, column 29: syntax error while parsing "
       "value - unexpected end of input; expected '[', '{', or a literal"},
      {"wrong type", with("3600", R"("3600")"), "invalid type: string \"3600\", expected u32"},
      {"not an address", with("10.0.0.10", "10.0.0.300"),
       "invalid value: string \"10.0.0.300\", expected IPv4 address"},
      {"missing key", with(R"("name":"Kit",)", ""), "missing field `name`"},
      {"short array", R"([1,[["a","Kit"]]])",
       "invalid length 2, expected struct SavedProfile with 10 elements"},
      {"not a document", R"("profiles")", "invalid type: string \"profiles\", expected struct ProfileFile"},
      {"trailing text", file_of(profile) + " x", "trailing characters"},
      {"bad UTF-8", file_of(profile) + "\xff", "stream did not contain valid UTF-8"},
      {"deep nesting", deep, "recursion limit exceeded"},
      {"newer version", R"({"version":2,"profiles":[]})", "unsupported profiles file version: 2"},
      {"link loop", "", "Too many levels of symbolic links (os error 40)",
       [](const fs::path& p) { fs::create_symlink(p.filename(), p); }},
      {"folder", "", "not a regular file", [](const fs::path& p) { fs::create_directory(p); }},
  };
  for (const auto& c : cases) {
    fs::remove_all(root_);
    fs::create_directories(path_.parent_path());
    if (c.make) {
      c.make(path_);
    } else {
      write_file(path_, c.contents);
    }
    const auto kind = fs::symlink_status(path_).type();
    expect_refused(c.reason, c.name);
    EXPECT_EQ(fs::symlink_status(path_).type(), kind) << c.name;
    if (!c.make) {
      EXPECT_EQ(read_file(path_), c.contents) << c.name;
    }
  }
}

// A named pipe or a device node at the path, or a link to one: opening neither blocks nor
// reads it, and nothing replaces it. The node is /dev/null's (only root may make one).
TEST_F(ProfileStoreTest, APipeOrADeviceIsNeitherReadNorReplaced) {
  const fs::path pipe = root_ / "pipe", device = root_ / "null";
  fs::create_directories(path_.parent_path());
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const bool have_device = ::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
  struct Case {
    const char* name;
    fs::path node;
    bool link;
  };
  const Case cases[] = {{"pipe", pipe, false},
                        {"link to a pipe", pipe, true},
                        {"device", device, false},
                        {"link to a device", device, true}};
  for (const auto& c : cases) {
    if (c.node == device && !have_device) continue;
    fs::remove(path_);
    if (c.link) {
      fs::create_symlink(c.node, path_);
    } else {
      fs::rename(c.node, path_);
    }
    const fs::path node = c.link ? c.node : path_;
    const auto kind = fs::status(node).type();
    expect_refused("not a regular file", c.name);
    EXPECT_EQ(fs::status(node).type(), kind) << c.name;
    EXPECT_EQ(fs::symlink_status(path_).type(), c.link ? fs::file_type::symlink : kind) << c.name;

    // The same node put there after the store opened on no file: the save is refused too.
    if (c.link) fs::remove(path_);
    if (!c.link) fs::rename(path_, c.node);
    ProfileStore store = open();
    if (c.link) fs::create_symlink(c.node, path_);
    if (!c.link) fs::rename(c.node, path_);
    auto added = add_saved_profile(store, "Lab", lab_pool());
    ASSERT_FALSE(added) << c.name;
    EXPECT_EQ(message(added.error()),
              "profiles file " + path_.string() + " is not a regular file; nothing was saved")
        << c.name;
    EXPECT_EQ(fs::status(node).type(), kind) << c.name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(path_.parent_path() / "profiles.json.tmp"))) << c.name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "null.json.tmp"))) << c.name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "pipe.json.tmp"))) << c.name;
    if (!c.link) fs::rename(path_, c.node);
  }
  if (!have_device) GTEST_SKIP() << "device rows need root";
}

TEST_F(ProfileStoreTest, UnreadableMetadataIsNotAnEmptyStore) {
  // A parent that is a file: the metadata read fails with something other than
  // "not found", so no empty store may be written over it.
  fs::create_directories(root_);
  write_file(root_ / "config", "keep");
  auto opened = open_profile_store_at(path_);
  ASSERT_FALSE(opened);
  EXPECT_EQ(message(opened.error()), "io: Not a directory (os error 20)");
  EXPECT_EQ(read_file(root_ / "config"), "keep");
}

TEST_F(ProfileStoreTest, BlankFileOpensEmptyAndIsReplacedWhole) {
  fs::create_directories(path_.parent_path());
  write_file(path_, " \n\t\r\n");
  auto store = open();
  EXPECT_TRUE(store.file.profiles.empty());
  ASSERT_TRUE(add_saved_profile(store, "Lab", lab_pool()));
  EXPECT_EQ(read_file(path_), serialize_profile_file(store.file).value());
}

TEST_F(ProfileStoreTest, FailedWriteKeepsChangeInMemory) {
  auto store = open();
  ASSERT_TRUE(add_saved_profile(store, "Old", lab_pool()));
  const auto bytes = read_file(path_);
  fs::create_directory(path_.parent_path() / "profiles.json.tmp");

  auto added = add_saved_profile(store, "New", lab_pool());
  ASSERT_FALSE(added);
  EXPECT_EQ(message(added.error()), "io: Is a directory (os error 21)");
  ASSERT_EQ(list_saved_profiles(store).size(), 2u);
  EXPECT_EQ(list_saved_profiles(store)[1].name, "New");
  EXPECT_EQ(read_file(path_), bytes);

  // The next successful save writes everything held in memory.
  fs::remove(path_.parent_path() / "profiles.json.tmp");
  ASSERT_TRUE(save_profile_store(store));
  EXPECT_EQ(open().file, store.file);
}

TEST_F(ProfileStoreTest, MissingFolderCannotBeCreated) {
  fs::create_directories(root_);
  write_file(root_ / "config", "a file where the folder should be");
  ProfileStore store{path_, {}};
  auto added = add_saved_profile(store, "Lab", lab_pool());
  ASSERT_FALSE(added);
  EXPECT_TRUE(message(added.error()).starts_with("io: ")) << message(added.error());
  EXPECT_EQ(store.file.profiles.size(), 1u);
}

// A file the user made private stays private.
TEST_F(ProfileStoreTest, SaveKeepsTheFilesPermissionBits) {
  auto store = open();
  ASSERT_TRUE(add_saved_profile(store, "Lab", lab_pool()));
  for (auto mode : {fs::perms::owner_read | fs::perms::owner_write,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read}) {
    fs::permissions(path_, mode);
    ASSERT_TRUE(add_saved_profile(store, "Bench", lab_pool()));
    EXPECT_EQ(static_cast<int>(fs::status(path_).permissions()), static_cast<int>(mode));
  }
}

// A profiles file kept elsewhere (a dotfiles folder) through a link: the save writes
// where the link points and the link stays a link. A dangling link's target is created.
TEST_F(ProfileStoreTest, SaveWritesThroughALink) {
  struct Case {
    const char* name;
    std::vector<std::pair<fs::path, fs::path>> links;  // (link, what it holds), path_'s last
    bool target_exists;
  };
  const fs::path real = root_ / "dotfiles" / "zantry.json";
  const Case cases[] = {
      {"absolute", {{path_, real}}, true},
      {"relative", {{path_, "../../dotfiles/zantry.json"}}, true},
      {"chain",
       {{root_ / "dotfiles" / "current", "zantry.json"}, {path_, root_ / "dotfiles" / "current"}},
       true},
      {"dangling", {{path_, "../../dotfiles/zantry.json"}}, false},
  };
  for (const auto& c : cases) {
    fs::remove_all(root_ / "config");
    fs::remove_all(root_ / "dotfiles");
    fs::create_directories(path_.parent_path());
    fs::create_directories(real.parent_path());
    if (c.target_exists) write_file(real, "");
    for (const auto& [link, to] : c.links) fs::create_symlink(to, link);

    auto store = open();
    auto added = add_saved_profile(store, "Lab", lab_pool());
    ASSERT_TRUE(added) << c.name << ": " << message(added.error());
    EXPECT_TRUE(fs::is_symlink(path_)) << c.name;
    EXPECT_EQ(fs::read_symlink(path_), c.links.back().second) << c.name;
    EXPECT_EQ(read_file(real), serialize_profile_file(store.file).value()) << c.name;
    EXPECT_EQ(open().file, store.file) << c.name;
    EXPECT_FALSE(fs::exists(real.parent_path() / "zantry.json.tmp")) << c.name;
    EXPECT_FALSE(fs::exists(path_.parent_path() / "profiles.json.tmp")) << c.name;
  }
}

// A file that happens to carry the name of the old in-memory marker is an ordinary file.
TEST_F(ProfileStoreTest, FileNamedLikeAMarkerIsWritten) {
  const auto cwd = fs::current_path();
  fs::current_path(root_);
  auto store = open_profile_store_at("<memory>");
  ASSERT_TRUE(store);
  EXPECT_TRUE(add_saved_profile(*store, "Lab", lab_pool()));
  EXPECT_TRUE(fs::exists(root_ / "<memory>"));
  fs::current_path(cwd);
}

TEST(ProfileStore, InMemoryStoreNeverWrites) {
  auto store = in_memory_profile_store();
  EXPECT_EQ(store.path, std::nullopt);
  EXPECT_EQ(store.file.version, 1u);
  auto added = add_saved_profile(store, "Lab", lab_pool());
  ASSERT_TRUE(added);
  EXPECT_TRUE(rename_saved_profile(store, added->id, "Bench"));
  EXPECT_TRUE(delete_saved_profile(store, added->id));
  EXPECT_TRUE(store.file.profiles.empty());
  EXPECT_FALSE(fs::exists("<memory>"));
  EXPECT_FALSE(fs::exists("<memory>.json.tmp"));
}

TEST(ProfileStore, PathUnderConfigFolder) {
  ::setenv("XDG_CONFIG_HOME", "/tmp/zantry-xdg", 1);
  EXPECT_EQ(profiles_file_path().value(), "/tmp/zantry-xdg/Zantry/profiles.json");
}

TEST(ProfileStore, IdsAreNanosecondsInHundreds) {
  auto id = new_profile_id();
  ASSERT_TRUE(id.starts_with("prof-"));
  auto digits = id.substr(5);
  ASSERT_GE(digits.size(), 19u);
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_TRUE(digits.ends_with("00"));
}

TEST(ProfileStore, ErrorTexts) {
  using K = ProfileError::Kind;
  EXPECT_EQ(message({K::NoDataDir}), "could not resolve OS app data directory");
  EXPECT_EQ(message({K::SerializeFailed, 0, "x"}), "serialize profiles: x");
}

}  // namespace
}  // namespace zantry
