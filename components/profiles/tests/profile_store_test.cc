/*
 * Drives the profile store against real files in a scratch folder. It covers first saves that
 * create folders, name and id rules, and damaged, special or unreadable files that are kept while
 * every change is refused. It also covers a mended file picked up by the next change, saves
 * through links, kept permission bits, and changes undone when the disk is full. Each
 * ProfileStoreTest gets its own scratch folder with a profiles path two folders below it that does
 * not exist yet; looping tests clear that folder between cases. Tests that need root run their
 * body as an unprivileged user or skip.
 */
#include "components/profiles/profile_store_internal.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>
#include <vector>

#include "tests/support/full_file_system.h"
#include "tests/support/in_child.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_helpers.h"

namespace zantry {
namespace {

using testing::in_child;
using testing::read_file;
using testing::ScratchDir;

namespace fs = std::filesystem;

// Writes the bytes as given in binary mode, creating or truncating the file.
void write_file(const fs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// A default pool apart from its interface name; tests compare the pool a change returns against it
// whole.
PoolConfig lab_pool() {
  PoolConfig pool;
  pool.interface_name = "eth1";
  return pool;
}

// Runs `body` in a child as an unprivileged user (nobody) when the test runs as root, who
// may read any file whatever its bits; `dir` is made theirs first. The child's answer:
// empty when all went as it should.
std::string as_unprivileged_user(const fs::path& dir, const std::function<std::string()>& body) {
  // Without root, the body runs in this process under the current user's own permission checks.
  if (::geteuid() != 0) return body();
  constexpr uid_t kNobody = 65534;
  // lchown changes a link itself rather than its target, so a link inside dir leaves the target's
  // owner alone. The directory iterator does not yield dir itself, hence the separate chown after
  // it.
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0) return "chown failed";
  }
  if (::chown(dir.c_str(), kNobody, kNobody) != 0) return "chown failed";
  // setgid must come before setuid, because a process that has left root can no longer change its
  // group.
  return in_child([&]() -> std::string {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return "setuid failed";
    return body();
  });
}

class ProfileStoreTest : public ::testing::Test {
 protected:
  // When path_ does not open, the test is marked failed but goes on with an in-memory store, so
  // later checks run against a store that writes nothing.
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
    // The refusal is built from the path and open_failure_reason's text, so every change must
    // repeat the very reason found at open.
    const std::string refusal = "Saved profiles could not be read from " + path_.string() + " (" +
                                std::string(reason) +
                                "); nothing was saved. Fix or remove that file, then try again.";
    auto added = add_saved_profile(store, "Lab", lab_pool());
    ASSERT_FALSE(added) << name;
    EXPECT_EQ(message(added.error()), refusal) << name;
    EXPECT_EQ(message(rename_saved_profile(store, "prof-1", "Bench").error()), refusal) << name;
    EXPECT_EQ(message(delete_saved_profile(store, "prof-1").error()), refusal) << name;
    // Even a direct save is refused, not only the three change functions.
    EXPECT_EQ(message(save_profile_store(store).error()), refusal) << name;
    EXPECT_TRUE(list_saved_profiles(store).empty()) << name;
    // symlink_status makes a dangling link left at the temporary name count as present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path_.parent_path() / "profiles.json.tmp"))) << name;
  }

  ScratchDir scratch_{"zantry-profiles"};
  fs::path root_ = scratch_.path();
  // None of config/Zantry exists at the start, so a first save must create both folders.
  fs::path path_ = root_ / "config" / "Zantry" / "profiles.json";
};

TEST_F(ProfileStoreTest, FirstSaveCreatesFolderAndFile) {
  auto store = open();
  EXPECT_EQ(store.path, path_);
  EXPECT_TRUE(list_saved_profiles(store).empty());
  EXPECT_FALSE(fs::exists(path_.parent_path()));  // opening writes nothing

  // Leading spaces and the trailing tab are trimmed: "  Lab bench\t" becomes "Lab bench".
  auto added = add_saved_profile(store, "  Lab bench\t", lab_pool());
  ASSERT_TRUE(added) << message(added.error());
  EXPECT_EQ(added->name, "Lab bench");
  EXPECT_EQ(added->pool, lab_pool());
  EXPECT_FALSE(fs::exists(path_.parent_path() / "profiles.json.tmp"));

  auto reopened = open();
  ASSERT_EQ(list_saved_profiles(reopened).size(), 1u);
  EXPECT_EQ(list_saved_profiles(reopened)[0], *added);
  // The bytes on disk are exactly the writer's text for the reopened list, so the save adds
  // nothing around serialize_profile_file's output.
  EXPECT_EQ(read_file(path_), serialize_profile_file(reopened.file).value());
}

TEST_F(ProfileStoreTest, NameAndIdRules) {
  auto store = open();
  // U+3000 counts as blank, so trimming covers non-ASCII whitespace and not only spaces and tabs.
  EXPECT_EQ(add_saved_profile(store, " \t\u3000", lab_pool()).error().kind, ProfileError::Kind::NameRequired);
  EXPECT_TRUE(store.file.profiles.empty());
  EXPECT_FALSE(fs::exists(path_));

  // Two profiles with one id, as a clock set back or a hand edit can leave them.
  auto pool = lab_pool();
  // Assigning to store.file changes memory only; the file is still absent until the first change
  // that saves.
  store.file.profiles = {SavedProfile{"prof-1", "a", pool}, SavedProfile{"prof-2", "b", pool},
                         SavedProfile{"prof-1", "c", pool}};
  // The name is checked before the id, so an unknown id with a blank name answers NameRequired.
  EXPECT_EQ(message(rename_saved_profile(store, "prof-unknown", "  ").error()), "profile name is required");
  EXPECT_EQ(message(rename_saved_profile(store, "prof-unknown", "x").error()), "profile not found");
  // Ids compare byte for byte, so a change of case finds nothing.
  EXPECT_EQ(rename_saved_profile(store, "PROF-1", "x").error().kind, ProfileError::Kind::NotFound);
  EXPECT_FALSE(fs::exists(path_));  // refusals write nothing

  // Only the first "prof-1", at index 0, is renamed; "c" at index 2 keeps its name.
  auto renamed = rename_saved_profile(store, "prof-1", " first ");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->name, "first");
  EXPECT_EQ(find_saved_profile(store, "prof-1").value()->name, "first");
  EXPECT_EQ(store.file.profiles[2].name, "c");

  // The delete drops both "prof-1" entries, leaving only "prof-2". It is also the first change to
  // write, so the reopened file must match memory.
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
  // An hour back, so even a rewrite of identical bytes would show in the modification time.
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
  // 10000 nested arrays, far fewer than in the reader's own test, are still past the depth limit
  // when read through the store.
  const std::string deep =
      R"({"version":1,"profiles":)" + std::string(10000, '[') + std::string(10000, ']') + "}";
  // Text cases are written as bytes. The last two leave contents empty and build the path with
  // make instead: a link to itself, and a folder.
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
    // Each case starts from a fresh tree, so one case's file or link cannot leak into the next.
    fs::remove_all(root_);
    fs::create_directories(path_.parent_path());
    if (c.make) {
      c.make(path_);
    } else {
      write_file(path_, c.contents);
    }
    // The type is taken without following links, so the check after the refusals also proves a
    // link stays a link and a folder a folder.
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
  // Making a character device needs privilege; without it the device rows are passed over, and the
  // skip is reported only after the pipe rows have run.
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
      // The node itself is moved onto the path, and moved back at the end of the case so the next
      // row finds it under its own name.
      fs::rename(c.node, path_);
    }
    // With a link, the node checked is the target, which must stay a pipe or device; without one,
    // it is the path itself.
    const fs::path node = c.link ? c.node : path_;
    const auto kind = fs::status(node).type();
    expect_refused("not a regular file", c.name);
    EXPECT_EQ(fs::status(node).type(), kind) << c.name;
    EXPECT_EQ(fs::symlink_status(path_).type(), c.link ? fs::file_type::symlink : kind) << c.name;

    // The same node put there after the store opened on no file: the save is refused too.
    if (c.link) fs::remove(path_);
    if (!c.link) fs::rename(path_, c.node);
    // The node is taken away, the store opens on no file (an empty store that may write), then the
    // node is put back; so the save itself, not only opening, must find and refuse it.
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
    // A save through a link writes beside the target, so the temporary names beside the pipe and
    // the device are checked as well.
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

// The refusal asks the user to mend or remove the file; a change after they have done so
// looks at the file again and goes on what it finds there, without a restart. A file
// that still does not read refuses with what this look found.
TEST_F(ProfileStoreTest, AMendedOrRemovedFileIsTakenUpByTheNextChange) {
  // Built directly rather than opened, this store writes the valid file that the cases later
  // restore; camera is the one profile it holds.
  ProfileStore written{path_, {}};
  fs::create_directories(path_.parent_path());
  ASSERT_TRUE(add_saved_profile(written, "Camera kit", lab_pool()));
  const SavedProfile camera = written.file.profiles[0];
  const std::string valid = read_file(path_);
  const std::string damaged = R"({"version":1,"profiles":[{"id":"a")";
  enum class Change { Add, Rename, Delete };
  struct Case {
    const char* name;
    std::function<void()> spoil, mend;
    std::string reason;  // at open
    Change change;
    std::vector<std::string> listed;  // after the change; empty with `refusal`
    std::string refusal = {};         // the reason a change still gives, empty when it goes on
  };
  const std::string parse_error =
      "parse error at line 1, column 35: syntax error while parsing object - unexpected end of input; "
      "expected '}'";
  // With no permission bits, the read fails with EACCES, and restoring owner bits lets the next
  // Add load "Camera kit" and append "Lab". After a removal the look finds no file, so the store
  // becomes empty; a delete then answers NotFound, which the case treats as success. In the folder
  // row the reason changes from the parse error at open to "not a regular file", and the store
  // must now hold the new reason.
  const Case cases[] = {
      {"chmod back",
       [&] { write_file(path_, valid), fs::permissions(path_, fs::perms::none); },
       [&] { fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write); },
       "Permission denied (os error 13)",
       Change::Add,
       {"Camera kit", "Lab"}},
      {"rewritten valid",
       [&] { write_file(path_, damaged); },
       [&] { write_file(path_, valid); },
       parse_error,
       Change::Rename,
       {"Bench"}},
      {"removed",
       [&] { write_file(path_, damaged); },
       [&] { fs::remove(path_); },
       parse_error,
       Change::Add,
       {"Lab"}},
      {"removed, then a delete",
       [&] { write_file(path_, damaged); },
       [&] { fs::remove(path_); },
       parse_error,
       Change::Delete,
       {}},
      {"still damaged, now a folder",
       [&] { write_file(path_, damaged); },
       [&] { fs::remove(path_), fs::create_directory(path_); },
       parse_error,
       Change::Add,
       {},
       "not a regular file"},
  };
  for (const auto& c : cases) {
    // As root, a file with no permission bits would still read, and the chmod row would open
    // instead of being refused.
    const std::string why = as_unprivileged_user(root_, [&]() -> std::string {
      fs::remove_all(path_);
      c.spoil();
      auto opened = open_profile_store_at(path_);
      if (opened) return "the spoilt file opened";
      if (open_failure_reason(opened.error()) != c.reason)
        return "at open: " + open_failure_reason(opened.error());
      ProfileStore store = profile_store_after_failed_open(opened.error());
      // One change before mending must be refused, so each case proves the store starts in its
      // refusing state.
      if (add_saved_profile(store, "Lab", lab_pool())) return "a change went on before the file was mended";
      c.mend();
      std::string answer;
      switch (c.change) {
        case Change::Add: {
          auto r = add_saved_profile(store, "Lab", lab_pool());
          answer = r ? "" : message(r.error());
          break;
        }
        case Change::Rename: {
          auto r = rename_saved_profile(store, camera.id, "Bench");
          answer = r ? "" : message(r.error());
          break;
        }
        case Change::Delete: {
          auto r = delete_saved_profile(store, camera.id);
          answer = r ? "" : message(r.error());
          if (answer == "profile not found") answer.clear();  // the file is gone, and with it the profile
          break;
        }
      }
      const std::string refusal =
          c.refusal.empty() ? std::string()
                            : "Saved profiles could not be read from " + path_.string() + " (" + c.refusal +
                                  "); nothing was saved. Fix or remove that file, then try again.";
      if (answer != refusal) return "the change answered: " + answer;
      std::vector<std::string> names;
      for (const auto& p : list_saved_profiles(store)) names.push_back(p.name);
      if (names != c.listed) return fmt::format("listed {}", fmt::join(names, ", "));
      if (!c.refusal.empty()) {
        if (store.unreadable != c.refusal) return "the store kept the old reason";
        return fs::is_directory(path_) ? "" : "the folder was replaced";
      }
      // After a change has gone on, the store holds no reason and its list equals what a fresh
      // open reads.
      if (store.unreadable) return "the store still refuses: " + *store.unreadable;
      auto reopened = open_profile_store_at(path_);
      if (!reopened) return "reopening: " + message(reopened.error());
      if (reopened->file != store.file) return "the list is not what the file holds";
      return "";
    });
    EXPECT_EQ(why, "") << c.name;
  }
}

// Whatever sits at the name earlier versions gave the temporary file (beside the file,
// or beside a link's target) is never followed, written or replaced: a link there to
// another of the user's files keeps that file as it was, and profiles.json stays a file.
TEST_F(ProfileStoreTest, NothingAtTheOldTemporaryNameIsFollowedOrReplaced) {
  const fs::path other = root_ / "notes.txt", real = root_ / "dotfiles" / "zantry.json";
  struct Case {
    const char* name;
    bool through_link;  // profiles.json a link to `real`
    std::function<bool(const fs::path&)> plant;
  };
  const Case cases[] = {
      {"a link to the user's file", false,
       [&](const fs::path& p) { return (fs::create_symlink(other, p), true); }},
      {"a file", false, [](const fs::path& p) { return (write_file(p, "theirs"), true); }},
      {"a pipe", false, [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
      {"a device", false,
       [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0; }},
      {"a link beside the link's target", true,
       [&](const fs::path& p) { return (fs::create_symlink(other, p), true); }},
      {"a pipe beside the link's target", true,
       [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
  };
  for (const auto& c : cases) {
    fs::remove_all(root_);
    fs::create_directories(path_.parent_path());
    fs::create_directories(real.parent_path());
    write_file(other, "the user's");
    if (c.through_link) fs::create_symlink(real, path_);
    const fs::path written = c.through_link ? real : path_;
    // replace_extension swaps ".json" for ".json.tmp": "profiles.json" becomes
    // "profiles.json.tmp", and through the link "zantry.json" becomes "zantry.json.tmp".
    const fs::path planted = fs::path(written).replace_extension("json.tmp");
    // Planting a device needs root, so without it that row is passed over.
    if (!c.plant(planted)) continue;  // a device needs root
    const auto kind = fs::symlink_status(planted).type();

    auto store = open();
    auto added = add_saved_profile(store, "Lab", lab_pool());
    ASSERT_TRUE(added) << c.name << ": " << message(added.error());
    EXPECT_EQ(read_file(other), "the user's") << c.name;
    EXPECT_EQ(fs::symlink_status(planted).type(), kind) << c.name;
    if (kind == fs::file_type::regular) {
      EXPECT_EQ(read_file(planted), "theirs") << c.name;
    }
    EXPECT_EQ(fs::symlink_status(path_).type(),
              c.through_link ? fs::file_type::symlink : fs::file_type::regular)
        << c.name;
    EXPECT_EQ(fs::symlink_status(written).type(), fs::file_type::regular) << c.name;
    EXPECT_EQ(open().file, store.file) << c.name;
    std::vector<fs::path> beside;
    for (const auto& entry : fs::directory_iterator(written.parent_path())) beside.push_back(entry.path());
    std::sort(beside.begin(), beside.end());
    // Only the written file and the planted entry remain beside each other, so the save's own
    // temporary file neither took the planted name nor stayed behind.
    EXPECT_EQ(beside, (std::vector<fs::path>{written, planted})) << c.name;
  }
}

// A socket at the path is no regular file: said so, as for a pipe, not in the words
// the system has for opening one.
TEST_F(ProfileStoreTest, ASocketIsNeitherReadNorReplaced) {
  fs::create_directories(path_.parent_path());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path is a fixed array; a path too long to fit with its terminator ends the test before
  // strcpy.
  ASSERT_LT(path_.string().size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, path_.c_str());
  // Binding creates the socket file at path_, which the store must then refuse like a pipe.
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  expect_refused("not a regular file", "socket");
  EXPECT_EQ(fs::symlink_status(path_).type(), fs::file_type::socket);
  ::close(fd);
}

TEST_F(ProfileStoreTest, BlankFileOpensEmptyAndIsReplacedWhole) {
  fs::create_directories(path_.parent_path());
  // Spaces, newlines, a tab and a carriage return only: blank, so it opens as an empty store
  // rather than DeserializeFailed.
  write_file(path_, " \n\t\r\n");
  auto store = open();
  EXPECT_TRUE(store.file.profiles.empty());
  ASSERT_TRUE(add_saved_profile(store, "Lab", lab_pool()));
  // The blank text is replaced whole by the writer's output, with nothing of it left.
  EXPECT_EQ(read_file(path_), serialize_profile_file(store.file).value());
}

// A disk with no room left: every change is refused with the system's reason and undone,
// so the list holds what the file holds; once there is room again the changes go on.
TEST_F(ProfileStoreTest, AFailedSaveListsNothingThatIsNotOnDisk) {
  // Root is needed to set up the small file system below.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const fs::path at = root_ / "full";
  fs::create_directories(at);
  const std::string why = testing::in_full_file_system(at, "64k", [&]() -> std::string {
    const fs::path path = at / "profiles.json", filler = at / "filler";
    ProfileStore store{path, {}};
    auto kept = add_saved_profile(store, "Kept", lab_pool());
    if (!kept) return "first save: " + message(kept.error());
    {
      // Writes 4096-byte blocks until a write fails, so no room is left for the next save's
      // temporary file.
      std::ofstream out(filler, std::ios::binary);
      const std::string block(4096, 'x');
      while (out.write(block.data(), block.size())) {
      }
    }
    // A copy of the list as saved, before the disk filled; every failed change below must leave
    // both the file and memory equal to it.
    const ProfileFile on_disk = store.file;
    auto on_disk_now = [&]() -> std::string {
      auto reopened = open_profile_store_at(path);
      if (!reopened) return "reopening: " + message(reopened.error());
      if (reopened->file != on_disk) return "the file changed";
      if (store.file != on_disk)
        return fmt::format("{} listed, {} on disk", store.file.profiles.size(), on_disk.profiles.size());
      return "";
    };
    const std::string full = "io: No space left on device (os error 28)";
    auto added = add_saved_profile(store, "Field kit", lab_pool());
    if (added || message(added.error()) != full) return "add: " + (added ? "ok" : message(added.error()));
    if (auto w = on_disk_now(); !w.empty()) return "after add: " + w;
    auto renamed = rename_saved_profile(store, kept->id, "Renamed");
    if (renamed || message(renamed.error()) != full)
      return "rename: " + (renamed ? "ok" : message(renamed.error()));
    if (auto w = on_disk_now(); !w.empty()) return "after rename: " + w;
    auto deleted = delete_saved_profile(store, kept->id);
    if (deleted || message(deleted.error()) != full)
      return "delete: " + (deleted ? "ok" : message(deleted.error()));
    if (auto w = on_disk_now(); !w.empty()) return "after delete: " + w;
    // Each failed save must remove its temporary file, so only the profiles file and the filler
    // may remain.
    for (const auto& entry : fs::directory_iterator(at)) {
      if (entry.path() != path && entry.path() != filler) return entry.path().string() + " is left";
    }
    fs::remove(filler);
    // With the filler removed, the same add must now save, giving two profiles both listed and on
    // disk.
    added = add_saved_profile(store, "Field kit", lab_pool());
    if (!added) return "with room again: " + message(added.error());
    auto reopened = open_profile_store_at(path);
    if (!reopened || reopened->file != store.file || store.file.profiles.size() != 2)
      return "the last save was lost";
    return "";
  });
  EXPECT_EQ(why, "");
}

TEST_F(ProfileStoreTest, MissingFolderCannotBeCreated) {
  fs::create_directories(root_);
  write_file(root_ / "config", "a file where the folder should be");
  // Built directly because opening fails on this tree (see UnreadableMetadataIsNotAnEmptyStore).
  // The save must then fail while creating folders and leave the list empty.
  ProfileStore store{path_, {}};
  auto added = add_saved_profile(store, "Lab", lab_pool());
  ASSERT_FALSE(added);
  EXPECT_TRUE(message(added.error()).starts_with("io: ")) << message(added.error());
  EXPECT_TRUE(store.file.profiles.empty());
}

// A file the user made private stays private.
TEST_F(ProfileStoreTest, SaveKeepsTheFilesPermissionBits) {
  auto store = open();
  ASSERT_TRUE(add_saved_profile(store, "Lab", lab_pool()));
  // Two different modes, owner read-write and that plus group read, so a save that set fixed bits
  // would match at most one of them.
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
    // The link's stored text is unchanged, a relative one included, so the save never rewrites the
    // link itself.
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
  // The relative path "<memory>" resolves against the working directory, moved into the scratch
  // folder for the test and restored after.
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
  // Relative names resolve in the working directory, where the in-memory store must have left
  // nothing.
  EXPECT_FALSE(fs::exists("<memory>"));
  EXPECT_FALSE(fs::exists("<memory>.json.tmp"));
}

// With XDG_CONFIG_HOME set to an absolute folder, the path is built under it; the variable stays
// set for the rest of the process.
TEST(ProfileStore, PathUnderConfigFolder) {
  ::setenv("XDG_CONFIG_HOME", "/tmp/zantry-xdg", 1);
  EXPECT_EQ(profiles_file_path().value(), "/tmp/zantry-xdg/Zantry/profiles.json");
}

TEST(ProfileStore, IdsAreNanosecondsInHundreds) {
  auto id = new_profile_id();
  ASSERT_TRUE(id.starts_with("prof-"));
  auto digits = id.substr(5);
  // Nanoseconds since 1970 passed 10^18 in 2001, so a current id has at least 19 digits.
  ASSERT_GE(digits.size(), 19u);
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
  // Steps of 100 ns leave the last two digits zero: for example a time of 1700000000000000123 ns
  // would become an id ending in 100.
  EXPECT_TRUE(digits.ends_with("00"));
}

TEST(ProfileStore, ErrorTexts) {
  using K = ProfileError::Kind;
  EXPECT_EQ(message({K::NoDataDir}), "could not resolve OS app data directory");
  // The detail text follows "serialize profiles: " unchanged.
  EXPECT_EQ(message({K::SerializeFailed, 0, "x"}), "serialize profiles: x");
}

}  // namespace
}  // namespace zantry
