// The native files under the snapshot: the temporary file lies in a folder
// of the program's own, which someone racing to swap it for a link cannot
// reach, and a folder someone else planted at its name is never written
// in; the move reaches the disk with its folder; and the leftovers of
// saves that ended halfway go, and nothing else.
//
// This executable records the renameat and fsync calls the file layer
// makes and can play another user at its mkdirat and renameat calls (the
// definitions below stand in for the C library's and pass every call on),
// so it holds these tests alone.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/backend.hpp"
#include "platform/files.hpp"
#include "platform/png_save.hpp"
#include "platform/screen.hpp"
#include "tests/unit/snapshot_test_support.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> calls;             // "rename FROM TO", "fsync PATH"
std::string failing_fsync;                  // the path whose fsync fails with EIO
std::vector<struct stat> folders_at_fsync;  // the folder of each file synced, as it was then
int plants_left = 0;                        // folders made that another user replaces (below)
std::vector<std::string> planted;           // the paths of the folders planted

constexpr uid_t kNobody = 65534;
const std::vector<std::uint8_t> kTheirs = {'t', 'h', 'e', 'i', 'r', 's'};  // the other user's file

fs::path path_of(int fd) {
    std::error_code error;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
}

fs::path path_at(int folder, const char* name) { return folder == AT_FDCWD ? fs::path(name) : path_of(folder) / name; }

}  // namespace

extern "C" int fsync(int fd) {
    static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    const fs::path path = path_of(fd);
    calls.push_back("fsync " + path.string());
    struct stat folder {};
    stat(path.parent_path().c_str(), &folder);
    folders_at_fsync.push_back(folder);
    if (!failing_fsync.empty() && path == failing_fsync) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

// Another user (nobody) who can write into the save's folder acts right
// after a folder is made there: moves it away and makes a folder of their
// own at its name, private to them like ours (mode 0700).
extern "C" int mkdirat(int folder, const char* name, mode_t mode) noexcept {
    static auto real = reinterpret_cast<int (*)(int, const char*, mode_t)>(dlsym(RTLD_NEXT, "mkdirat"));
    const int made = real(folder, name, mode);
    if (made != 0 || plants_left == 0) return made;
    --plants_left;
    const fs::path at = path_at(folder, name);
    const fs::path away = at.parent_path() / ("stolen." + std::to_string(planted.size()));
    if (rename(at.c_str(), away.c_str()) != 0 || mkdir(at.c_str(), 0700) != 0 ||
        chown(at.c_str(), kNobody, kNobody) != 0)
        ADD_FAILURE() << "cannot plant a folder at " << at << ": " << std::strerror(errno);
    planted.push_back(at.string());
    return made;
}

// A file about to be moved out of another user's folder is swapped by them
// for one of their own first.
extern "C" int renameat(int from_folder, const char* from, int to_folder, const char* to) noexcept {
    static auto real = reinterpret_cast<int (*)(int, const char*, int, const char*)>(dlsym(RTLD_NEXT, "renameat"));
    calls.push_back("rename " + path_at(from_folder, from).string() + " " + path_at(to_folder, to).string());
    struct stat folder {};
    if (fstat(from_folder, &folder) == 0 && folder.st_uid != geteuid()) {
        const fs::path file = path_at(from_folder, from);
        fs::remove(file);
        snapshot_test::write_file(file, kTheirs);
        if (chown(file.c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << "cannot swap " << file;
    }
    return real(from_folder, from, to_folder, to);
}

namespace {

using namespace snapshot_test;

platform::Pixmap filled(std::uint32_t colour) {
    platform::Screen screen;
    std::uint32_t* pixels = screen.edit_pixels();
    std::fill(pixels, pixels + platform::Screen::kWidth * platform::Screen::kHeight, colour);
    return platform::grab_screen(screen, 0, 0, platform::Screen::kWidth, platform::Screen::kHeight);
}

class Files : public TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        // The real folder name, as /proc reports it.
        dir_ = fs::canonical(dir_);
        calls.clear();
        folders_at_fsync.clear();
        failing_fsync.clear();
        plants_left = 0;
        planted.clear();
    }
    void TearDown() override {
        failing_fsync.clear();
        plants_left = 0;
        TempFolder::TearDown();
    }
    // A file outside the save's folder, for planted links to point to.
    fs::path victim() const { return dir_.parent_path() / (dir_.filename().string() + ".victim"); }
};

// ---------------------------------------------------------------------------
// Temporary names.

TEST(TemporaryNames, AreFreshAndOfOnePattern) {
    std::set<std::string> names;
    for (int i = 0; i < 50; ++i) {
        const std::string name = platform::temporary_name("save.bmp");
        EXPECT_TRUE(platform::is_temporary_name(name, "save.bmp")) << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 50u);

    const struct {
        const char* name;
        bool is;
    } cases[] = {
        {"save.bmp.Ab3dE9.tmp", true},
        {"save.bmp.Ab3dE.tmp", false},
        {"save.bmp.Ab3dE9x.tmp", false},
        {"save.bmp.Ab-dE9.tmp", false},
        {"save.bmp.Ab dE9.tmp", false},
        {"save.bmp.Ab3dE9.tmpx", false},
        {"save.bmp.Ab3dE9.TMP", false},
        {"save.bmp.Ab3dE9_tmp", false},
        {"Save.bmp.Ab3dE9.tmp", false},
        {"xsave.bmp.Ab3dE9.tmp", false},
        {"save.bmpxAb3dE9.tmp", false},
        {"save.bmp.tmp", false},
        {"save.bmp", false},
        {"other.bmp.Ab3dE9.tmp", false},
        {"save.bmp.\xc3\xa9\xc3\xa9\xc3\xa9.tmp", false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::is_temporary_name(c.name, "save.bmp"), c.is) << c.name;
}

// ---------------------------------------------------------------------------
// The file is written in a folder of its own, then moved and made durable.

TEST_F(Files, SaveWritesInAFolderOfItsOwnThenMovesAndSyncs) {
    const platform::SaveResult saved = platform::save_png(filled(0x123456), target());
    ASSERT_TRUE(saved.ok) << saved.reason;
    ASSERT_EQ(calls.size(), 3u);
    const fs::path temp = calls[0].substr(6);
    EXPECT_EQ(calls[0], "fsync " + temp.string()) << "the bytes reach the disk before the move";
    EXPECT_EQ(temp.parent_path().parent_path(), dir_) << temp;
    EXPECT_TRUE(platform::is_temporary_name(temp.filename(), "save.bmp")) << temp;
    EXPECT_EQ(temp.parent_path().filename(), temp.filename()) << "the folder is named as its file";
    const struct stat& folder = folders_at_fsync[0];
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_mode & 07777, 0700u) << "nobody else can reach into it";
    EXPECT_EQ(folder.st_uid, geteuid());
    EXPECT_EQ(calls[1], "rename " + temp.string() + " " + target());
    EXPECT_EQ(calls[2], "fsync " + dir_.string()) << "the move reaches the disk with the folder";
    EXPECT_EQ(entries(dir_), std::vector<std::string>{"save.bmp"}) << "the folder of its own is gone";
    EXPECT_EQ(decode(read_file(target())).at(0, 0), 0x123456u);
}

TEST_F(Files, AFolderThatCannotBeSyncedFailsTheSave) {
    failing_fsync = dir_.string();
    const platform::SaveResult saved = platform::save_png(filled(0), target());
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.reason, "cannot replace " + target() + ": Input/output error");
    EXPECT_EQ(entries(dir_), std::vector<std::string>{"save.bmp"});
}

// ---------------------------------------------------------------------------
// Someone who can write into the folder (mode 0777, no sticky bit) swaps
// every temporary thing that appears there for a link, in a tight loop,
// while the program saves again and again.

// Runs in a child process as nobody until killed: moves away every entry of
// `folder` but save.bmp (and its own) and puts a link to `victim` at its name.
[[noreturn]] void swap_for_links(const fs::path& folder, const fs::path& victim) {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    for (unsigned long stolen = 0;;) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            const std::string name = entry.path().filename();
            if (name == "save.bmp" || name.rfind("stolen.", 0) == 0 || entry.is_symlink()) continue;
            if (std::rename(entry.path().c_str(), (folder / ("stolen." + std::to_string(++stolen))).c_str()) == 0)
                symlink(victim.c_str(), entry.path().c_str());
        }
    }
}

TEST_F(Files, ALinkSwappedInByAnotherUserNeverBecomesTheSave) {
    if (geteuid() != 0) GTEST_SKIP() << "racing as another user (nobody) needs root";
    constexpr int kSaves = 30;
    const fs::path folder = dir_ / "current_save";
    fs::create_directory(folder);
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(folder, fs::perms::all);  // 0777, no sticky bit
    write_file(victim(), {'v', 'i', 'c', 't', 'i', 'm'});
    const std::string save = (folder / "save.bmp").string();
    ASSERT_TRUE(platform::save_png(filled(0), save).ok) << "the previous save";

    struct Racer {
        pid_t pid = fork();
        ~Racer() {
            if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
        }
    } racer;
    ASSERT_GE(racer.pid, 0);
    if (racer.pid == 0) swap_for_links(folder, victim());

    int failed = 0;
    std::uint32_t kept = 0;  // the colour of the last save that succeeded
    for (int i = 1; i <= kSaves; ++i) {
        const platform::SaveResult saved = platform::save_png(filled(std::uint32_t(i)), save);
        struct stat st {};
        ASSERT_EQ(lstat(save.c_str(), &st), 0) << "save " << i;
        ASSERT_TRUE(S_ISREG(st.st_mode)) << "save " << i << ": save.bmp is no longer a regular file";
        if (saved.ok)
            kept = std::uint32_t(i);
        else
            ++failed;
        const Decoded shot = decode(read_file(save));
        ASSERT_EQ(shot.xrgb.size(), 800u * 600u) << "save " << i;
        ASSERT_EQ(shot.at(0, 0), kept) << "save " << i << ": " << (saved.ok ? "ok" : saved.reason);
    }

    EXPECT_EQ(read_file(victim()), (Bytes{'v', 'i', 'c', 't', 'i', 'm'}));
    int stolen = 0;
    for (const std::string& name : entries(folder)) stolen += name.rfind("stolen.", 0) == 0;
    std::printf("%d saves, %d failed; %d things swapped for links while they were saved\n", kSaves, failed, stolen);
    EXPECT_GE(stolen, kSaves / 4) << "the race hardly ran";
    EXPECT_LE(failed, kSaves / 4);
    fs::remove(victim());
}

// That other user, instead, moves the folder made for the save away at once
// and puts a private folder of their own at its name, where they would swap
// the file before it is moved into place. Only a folder of our own is
// written in: the save tries a fresh name; when every name it tries is
// taken over so, it fails and the previous save stays.

struct Planting {
    const char* name;
    int plants;  // folders made that are replaced, from the first on
    bool saved;
};
void PrintTo(const Planting& c, std::ostream* os) { *os << c.name; }

class PlantedFolder : public Files, public testing::WithParamInterface<Planting> {};

TEST_P(PlantedFolder, IsNeverWrittenIn) {
    // Without root's rights the folder could not be planted, and the
    // fchmod to 0700 that follows the owner check would refuse it anyway.
    if (geteuid() != 0) GTEST_SKIP() << "planting a folder of another user (nobody) needs root";
    const Planting& c = GetParam();
    const fs::path folder = dir_ / "current_save";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::all);  // 0777, no sticky bit
    const std::string save = (folder / "save.bmp").string();
    ASSERT_TRUE(platform::save_png(filled(0x111111), save).ok) << "the previous save";
    folders_at_fsync.clear();

    plants_left = c.plants;
    const platform::SaveResult saved = platform::save_png(filled(0x222222), save);
    plants_left = 0;
    ASSERT_FALSE(planted.empty()) << "no folder was made";
    EXPECT_EQ(saved.ok, c.saved) << saved.reason;
    if (!c.saved) {
        EXPECT_EQ(saved.reason.rfind("cannot create a file in " + folder.string() + ": ", 0), 0u) << saved.reason;
    }
    for (const struct stat& at : folders_at_fsync)
        EXPECT_EQ(at.st_uid, geteuid()) << "a file was written in another user's folder";
    for (const std::string& path : planted) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) {
            ADD_FAILURE() << path << ": the other user's folder is gone";
            continue;
        }
        EXPECT_EQ(st.st_uid, kNobody) << path;
        EXPECT_EQ(entries(path), std::vector<std::string>{}) << path;
    }
    EXPECT_NE(read_file(save), kTheirs) << "save.bmp is the other user's file";
    const Decoded shot = decode(read_file(save));
    ASSERT_EQ(shot.xrgb.size(), 800u * 600u) << "save.bmp is not a whole picture";
    EXPECT_EQ(shot.at(0, 0), c.saved ? 0x222222u : 0x111111u) << (c.saved ? "the new save" : "the previous save");
}

INSTANTIATE_TEST_SUITE_P(Planted, PlantedFolder,
                         testing::Values(Planting{"OnceThenAFreshName", 1, true},
                                         Planting{"AtEveryName", platform::kTemporaryNames, false}),
                         [](const testing::TestParamInfo<Planting>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Leftovers of saves that ended halfway.

TEST_F(Files, TheNextSaveRemovesItsOwnLeftoversAndNothingElse) {
    const fs::path outside = dir_ / "outside";
    fs::create_directory(outside);
    write_file(outside / "keep", {'k'});
    write_file(victim(), {'v'});
    const fs::path saves = dir_ / "current_save";
    fs::create_directory(saves);
    const auto folder = [&](const char* name, fs::perms perms) {
        fs::create_directory(saves / name);
        fs::permissions(saves / name, perms);
        return saves / name;
    };
    const fs::perms own = fs::perms::owner_all;

    // Ours: a file beside the target, a folder of its own with its file, an empty one.
    write_file(saves / "save.bmp.Ab3dE9.tmp", {1});
    write_file(folder("save.bmp.Xy12Zq.tmp", own) / "save.bmp.Xy12Zq.tmp", {2});
    folder("save.bmp.Qq00Ww.tmp", own);
    const std::set<std::string> leftovers = {"save.bmp.Ab3dE9.tmp", "save.bmp.Xy12Zq.tmp", "save.bmp.Qq00Ww.tmp"};

    // Look-alike names.
    for (const char* name :
         {"save.bmp.Ab3dE.tmp", "save.bmp.Ab3dE9x.tmp", "save.bmp.Ab-dE9.tmp", "save.bmp.Ab3dE9.tmpx",
          "save.bmp.Ab3dE9.TMP", "xsave.bmp.Ab3dE9.tmp", "save.bmp.tmp", "other.bmp.Ab3dE9.tmp"})
        write_file(saves / name, {3});
    // Links of the pattern: to a file, to nowhere, to a folder.
    fs::create_symlink(victim(), saves / "save.bmp.Link01.tmp");
    fs::create_symlink(dir_ / "nowhere", saves / "save.bmp.Link02.tmp");
    fs::create_directory_symlink(outside, saves / "save.bmp.Link03.tmp");
    // Folders of the pattern that are not ours as made: not private, holding
    // something else, holding a link or a folder at the file's name.
    write_file(folder("save.bmp.Open01.tmp", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec) /
                   "save.bmp.Open01.tmp",
               {4});
    write_file(folder("save.bmp.More01.tmp", own) / "keep", {5});
    write_file(folder("save.bmp.More02.tmp", own) / "save.bmp.More02.tmp", {6});
    write_file(saves / "save.bmp.More02.tmp" / "keep", {7});
    fs::create_symlink(victim(), folder("save.bmp.Link04.tmp", own) / "save.bmp.Link04.tmp");
    fs::create_directory(folder("save.bmp.Dirs01.tmp", own) / "save.bmp.Dirs01.tmp");
    // The folder of a save in progress (another instance of the program): locked.
    write_file(folder("save.bmp.Busy01.tmp", own) / "save.bmp.Busy01.tmp", {9});
    const int busy = open((saves / "save.bmp.Busy01.tmp").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(busy, LOCK_EX), 0);
    // Another kind of file of the pattern.
    ASSERT_EQ(mkfifo((saves / "save.bmp.Fifo01.tmp").c_str(), 0600), 0);
    // Another user's file and folder of the pattern (only root can make them).
    if (geteuid() == 0) {
        write_file(saves / "save.bmp.Other1.tmp", {8});
        ASSERT_EQ(chown((saves / "save.bmp.Other1.tmp").c_str(), kNobody, kNobody), 0);
        folder("save.bmp.Other2.tmp", own);
        ASSERT_EQ(chown((saves / "save.bmp.Other2.tmp").c_str(), kNobody, kNobody), 0);
    }

    std::set<std::string> kept;
    for (const std::string& name : entries(saves))
        if (!leftovers.count(name)) kept.insert(name);
    const platform::SaveResult saved = platform::save_png(filled(0), (saves / "save.bmp").string());
    close(busy);
    ASSERT_TRUE(saved.ok) << saved.reason;

    kept.insert("save.bmp");
    const std::vector<std::string> after = entries(saves);
    EXPECT_EQ(std::set<std::string>(after.begin(), after.end()), kept);
    EXPECT_EQ(read_file(victim()), Bytes{'v'});
    EXPECT_EQ(entries(outside), std::vector<std::string>{"keep"});
    EXPECT_EQ(fs::read_symlink(saves / "save.bmp.Link01.tmp"), victim());
    EXPECT_EQ(read_file(saves / "save.bmp.Open01.tmp" / "save.bmp.Open01.tmp"), Bytes{4});
    EXPECT_EQ(read_file(saves / "save.bmp.More01.tmp" / "keep"), Bytes{5});
    EXPECT_EQ(read_file(saves / "save.bmp.More02.tmp" / "save.bmp.More02.tmp"), Bytes{6});
    EXPECT_TRUE(fs::is_symlink(saves / "save.bmp.Link04.tmp" / "save.bmp.Link04.tmp"));
    EXPECT_TRUE(fs::is_directory(saves / "save.bmp.Dirs01.tmp" / "save.bmp.Dirs01.tmp"));
    EXPECT_EQ(read_file(saves / "save.bmp.Busy01.tmp" / "save.bmp.Busy01.tmp"), Bytes{9});
    if (geteuid() == 0) {
        EXPECT_EQ(read_file(saves / "save.bmp.Other1.tmp"), Bytes{8});
    }
    fs::remove(victim());
}

}  // namespace
