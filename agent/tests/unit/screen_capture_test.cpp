// Real captures of X servers of several sizes, each test with a server of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/base64.hpp"
#include "core/process.hpp"
#include "platform/platform.hpp"

// After our own headers: Xlib defines `Status` as a macro.
#include <X11/Xlib.h>
#include <turbojpeg.h>

using namespace quorbit;

namespace {

// An Xvfb of the given size on the first free display; stopped when destroyed.
class XServer {
public:
    XServer(int width, int height) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // gone with the test, however it ends
            freopen("/dev/null", "w", stderr);  // it complains about every display already taken
            std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
        close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~XServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

struct Rgb {
    int r, g, b;
};

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    Rgb at(int x, int y) const {
        const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

Picture decodePicture(const std::string& base64Text) {
    EXPECT_EQ(base64Text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(base64Text.size() % 4, 0u);
    auto jpeg = decodeBase64(base64Text);
    EXPECT_TRUE(jpeg);
    Picture picture;
    if (!jpeg || jpeg->size() < 2) return picture;
    EXPECT_EQ(static_cast<unsigned char>((*jpeg)[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>((*jpeg)[1]), 0xD8);
    tjhandle decoder = tjInitDecompress();
    auto* data = reinterpret_cast<const unsigned char*>(jpeg->data());
    int subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(decoder, data, jpeg->size(), &picture.width, &picture.height, &subsampling,
                            &colorspace) == 0) {
        picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
        EXPECT_EQ(tjDecompress2(decoder, data, jpeg->size(), picture.rgb.data(), picture.width, 0, picture.height,
                                TJPF_RGB, 0),
                  0);
    }
    tjDestroy(decoder);
    return picture;
}

bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Two colours: A where x < width/4 or y < height/3 (an L turned over), B elsewhere.
constexpr Rgb kColourA{200, 40, 40}, kColourB{30, 90, 210};
void paintSplit(const std::string& display, int width, int height) {
    Display* d = XOpenDisplay(display.c_str());
    ASSERT_NE(d, nullptr);
    Window root = DefaultRootWindow(d);
    GC gc = XCreateGC(d, root, 0, nullptr);
    auto pixel = [](Rgb c) { return static_cast<unsigned long>((c.r << 16) | (c.g << 8) | c.b); };
    XSetForeground(d, gc, pixel(kColourB));
    XFillRectangle(d, root, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSetForeground(d, gc, pixel(kColourA));
    XFillRectangle(d, root, gc, 0, 0, static_cast<unsigned>(width / 4), static_cast<unsigned>(height));
    XFillRectangle(d, root, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height / 3));
    XSync(d, False);
    XFreeGC(d, gc);
    XCloseDisplay(d);
}

struct Screen {
    int width, height;
    int screenshotHeight, frameHeight;  // at 1280 and 960 wide
};

class ScreenCapture : public ::testing::TestWithParam<Screen> {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
        setenv("DISPLAY", server.name().c_str(), 1);
    }

    Screen screen = GetParam();
    XServer server{screen.width, screen.height};
    std::unique_ptr<Capture> adapter = makeCapture();
};

TEST_P(ScreenCapture, ScreenshotAndFrameKeepTheAspectRatioAndTheSolidColour) {
    auto painted = runProcess({.program = "xsetroot", .args = {"-display", server.name(), "-solid", "#3c8ad2"}});
    ASSERT_TRUE(painted.status) << painted.status.error().message;
    struct Kind {
        Result<std::string> text;
        int width, height;
    };
    Kind kinds[] = {{adapter->CaptureScreenshot(), 1280, screen.screenshotHeight},
                    {adapter->CaptureScreenMirrorFrame(), 960, screen.frameHeight}};
    for (auto& kind : kinds) {
        ASSERT_TRUE(kind.text) << kind.text.error().message;
        auto picture = decodePicture(*kind.text);
        EXPECT_EQ(picture.width, kind.width);
        EXPECT_EQ(picture.height, kind.height);
        for (int y = 0; y < picture.height; y += 7)
            for (int x = 0; x < picture.width; x += 7)
                ASSERT_TRUE(near(picture.at(x, y), {0x3c, 0x8a, 0xd2}, 6)) << x << "," << y;
    }
}

TEST_P(ScreenCapture, TwoColourSplitKeepsItsBoundariesInPlace) {
    paintSplit(server.name(), screen.width, screen.height);
    for (auto text : {adapter->CaptureScreenshot(), adapter->CaptureScreenMirrorFrame()}) {
        ASSERT_TRUE(text) << text.error().message;
        auto picture = decodePicture(*text);
        ASSERT_GT(picture.width, 0);
        // Where the boundaries fall in the scaled picture.
        double columnEdge = (screen.width / 4) * static_cast<double>(picture.width) / screen.width;
        double rowEdge = (screen.height / 3) * static_cast<double>(picture.height) / screen.height;
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                bool nearEdge = std::abs(x + 0.5 - columnEdge) < 3 || std::abs(y + 0.5 - rowEdge) < 3;
                if (nearEdge) continue;
                Rgb expected = (x + 0.5 < columnEdge || y + 0.5 < rowEdge) ? kColourA : kColourB;
                ASSERT_TRUE(near(picture.at(x, y), expected, 40))
                    << picture.width << " wide, at " << x << "," << y << " edges " << columnEdge << "," << rowEdge;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScreenCapture,
                         ::testing::Values(Screen{1920, 1080, 720, 540}, Screen{1366, 768, 719, 539},
                                           Screen{1024, 768, 960, 720}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// The layout is kept between captures; a mode switch must still be seen by the next one.
TEST(ScreenCaptureLayout, FollowsAModeSwitchOfThePrimaryOutput) {
    XServer server(1920, 1080);
    ASSERT_FALSE(server.name().empty());
    setenv("DISPLAY", server.name().c_str(), 1);
    auto adapter = makeCapture();
    auto xrandr = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"-display", server.name()});
        auto run = runProcess({.program = "xrandr", .args = args});
        ASSERT_TRUE(run.status) << run.status.error().message << run.output;
    };
    auto screenshotHeight = [&] {
        auto text = adapter->CaptureScreenshot();
        EXPECT_TRUE(text) << text.error().message;
        return text ? decodePicture(*text).height : 0;
    };
    EXPECT_EQ(screenshotHeight(), 720);
    xrandr({"--output", "screen", "--primary"});
    xrandr({"--newmode", "800x600", "40", "800", "840", "968", "1056", "600", "601", "605", "628"});
    xrandr({"--addmode", "screen", "800x600"});
    xrandr({"--output", "screen", "--mode", "800x600"});
    EXPECT_EQ(screenshotHeight(), 960);
    xrandr({"--output", "screen", "--mode", "1920x1080"});
    EXPECT_EQ(screenshotHeight(), 720);
}

TEST(ScreenCaptureErrors, MissingDisplayAndUnusableSizesAreClearErrors) {
    auto adapter = makeCapture();
    unsetenv("DISPLAY");
    auto capture = adapter->CaptureScreenshot();
    ASSERT_FALSE(capture);
    EXPECT_EQ(capture.error().message, "cannot open display: DISPLAY is not set");

    setenv("DISPLAY", ":4093", 1);
    capture = adapter->CaptureScreenMirrorFrame();
    ASSERT_FALSE(capture);
    EXPECT_EQ(capture.error().message, "cannot open display \":4093\"");

    XServer thin(1200, 1);  // more than 960 times wider than tall: no row survives
    ASSERT_FALSE(thin.name().empty());
    setenv("DISPLAY", thin.name().c_str(), 1);
    capture = adapter->CaptureScreenMirrorFrame();
    ASSERT_FALSE(capture);
    EXPECT_EQ(capture.error().message, "screen of 1200x1 is too wide for a picture 960 pixels wide");
    EXPECT_TRUE(adapter->CaptureScreenshot()) << "1280 wide still leaves one row";
}

}  // namespace
