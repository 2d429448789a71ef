// The real start-up and loop on a desktop that asks for a scale: the window's
// picture is the Screen enlarged, and nothing the program does changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app/twindial.hpp"
#include "platform/headless/headless.hpp"
#include "platform/keyboard.hpp"
#include "tests/unit/snapshot_test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace headless = platform::headless;
using headless::Event;
using platform::Rect;
using platform::Size;
namespace vk = platform::vk;

struct Picture {
    Size size;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(size.width) + std::size_t(x)]; }
};

struct Recording {
    std::vector<Size> clients;
    std::vector<Picture> frames;
    std::vector<Rect> rects;     // given to each present
    snapshot_test::Bytes saved;  // save.bmp's bytes
};

struct Desktop {
    const char* name;
    double scale;
    Size room;
    Size client;  // what the window must be
};
void PrintTo(const Desktop& d, std::ostream* os) { *os << d.name; }

// Runs the program with a held arrow, Enter in pass 5 and Backspace in pass
// 8, for 10 passes; `during` changes the desktop after that present.
class ScaleLoop : public snapshot_test::TempFolder {
protected:
    Recording run(double scale, Size room, int during = 0, double then = 1.0, Size then_room = {}) {
        fs::create_directory(dir_ / "current_save");
        const fs::path previous = fs::current_path();
        headless::reset();
        headless::set_executable_folder(dir_.string());
        headless::set_desktop(scale, room);
        headless::at_pump(0, Event::down(vk::kRight));
        headless::in_pass(5, Event::down(vk::kEnter));
        headless::in_pass(8, Event::down(vk::kBackspace));
        headless::in_pass(11, Event::close());
        Recording r;
        headless::on_present([&](int index, const platform::PixelView& p) {
            Picture picture{{p.width, p.height}, {}};
            for (int y = 0; y < p.height; ++y)
                picture.pixels.insert(picture.pixels.end(), p.row(y), p.row(y) + p.width);
            r.frames.push_back(std::move(picture));
            if (index + 1 == during) headless::set_desktop(then, then_room);
        });
        EXPECT_EQ(app::twindial_main(), 0);
        headless::on_present(nullptr);
        fs::current_path(previous);
        r.clients = headless::client_sizes();
        r.rects = headless::presented_rects();
        r.saved = snapshot_test::read_file(dir_ / "current_save" / "save.bmp");
        return r;
    }
};

// Each device pixel shows the Screen pixel it lies on, as the same run at
// 100% presented it.
void expect_enlarged(const Picture& scaled, const Picture& plain, const std::string& what) {
    for (int y = 0; y < scaled.size.height; ++y)
        for (int x = 0; x < scaled.size.width; ++x) {
            const int sx = int(std::int64_t{x} * plain.size.width / scaled.size.width);
            const int sy = int(std::int64_t{y} * plain.size.height / scaled.size.height);
            ASSERT_EQ(scaled.at(x, y), plain.at(sx, sy)) << what << ": device pixel " << x << "," << y;
        }
}

int area(const Rect& r) { return r.empty() ? 0 : (r.x1 - r.x0) * (r.y1 - r.y0); }

class Desktops : public ScaleLoop, public testing::WithParamInterface<Desktop> {};

TEST_P(Desktops, TheWindowShowsTheScreenEnlargedAndTheProgramIsUnchanged) {
    const Desktop d = GetParam();
    const Recording plain = run(1.0, {1 << 20, 1 << 20});
    const Recording scaled = run(d.scale, d.room);

    ASSERT_EQ(scaled.clients.size(), 1u) << "the window is opened at its size, not resized after";
    EXPECT_EQ(scaled.clients[0], d.client);
    ASSERT_EQ(scaled.frames.size(), plain.frames.size());
    for (std::size_t i = 0; i < scaled.frames.size(); ++i) {
        EXPECT_EQ(scaled.frames[i].size, d.client);
        expect_enlarged(scaled.frames[i], plain.frames[i], "frame " + std::to_string(i));
    }
    EXPECT_FALSE(plain.saved.empty());
    EXPECT_EQ(scaled.saved, plain.saved) << "the snapshot is the Screen's, byte for byte";

    // A step of the pen sends its few pixels, enlarged: never the window.
    const double s = double(d.client.width) / platform::Screen::kWidth;
    for (std::size_t i = 2; i < 4; ++i) {
        EXPECT_GT(area(scaled.rects[i]), 0);
        EXPECT_LE(area(scaled.rects[i]), area(plain.rects[i]) * (s + 1) * (s + 1)) << "present " << i;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Scales, Desktops,
    testing::Values(Desktop{"at100", 1.0, {1920, 1050}, {800, 600}},
                    Desktop{"at150", 1.5, {2560, 1560}, {1200, 900}},
                    Desktop{"at200", 2.0, {2560, 1560}, {1600, 1200}},
                    Desktop{"at200TooSmall", 2.0, {1276, 990}, {1276, 957}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Moving to a monitor of another scale: the window takes the new size at
// once, the next present sends the whole picture, and it keeps its picture.
TEST_F(ScaleLoop, ADesktopOfAnotherScaleResizesTheWindowAndKeepsItsPicture) {
    const Recording plain = run(1.0, {1 << 20, 1 << 20});
    const Recording moved = run(1.0, {2560, 1560}, 3, 2.0, {2560, 1560});
    ASSERT_EQ(moved.clients.size(), 2u);
    EXPECT_EQ(moved.clients[1], (Size{1600, 1200}));
    ASSERT_EQ(moved.frames.size(), plain.frames.size());
    EXPECT_EQ(moved.frames[2].size, (Size{800, 600}));
    EXPECT_EQ(moved.rects[4], (Rect{0, 0, 1600, 1200})) << "the present after the change sends everything";
    for (std::size_t i = 3; i < moved.frames.size(); ++i)
        expect_enlarged(moved.frames[i], plain.frames[i], "frame " + std::to_string(i));
}

}  // namespace
