#pragma once
// One connection to an X display for taking pictures of its primary screen: the screen's
// rectangle kept until the server reports a change of layout, and its pixels through shared
// memory when the server allows it. Not safe for concurrent use.
#include <functional>
#include <optional>
#include <string>

#include "platform/linux/xlib.hpp"  // first: the X headers must precede ours

#include "core/error.hpp"
#include "platform/platform.hpp"

namespace quorbit {

class X11Screen {
public:
    explicit X11Screen(std::string displayName) : displayName_(std::move(displayName)) {}
    ~X11Screen();
    X11Screen(const X11Screen&) = delete;
    X11Screen& operator=(const X11Screen&) = delete;

    Status open();
    const std::string& displayName() const { return displayName_; }
    bool broken() const { return broken_; }
    Display* display() const { return display_; }
    Window root() const { return root_; }

    // Reads every event already sent. `take` sees each first; one it does not take is a change of
    // the screen's layout, looked up again at the next grab.
    void readEvents(const std::function<bool(const XEvent&)>& take = {});

    struct Pixels {
        PixelView view;  // valid until the next grab
        ScreenArea area;
    };
    // The primary screen's pixels, writable by the caller until the next grab.
    Result<Pixels> grab();

private:
    ScreenArea currentArea();
    ScreenArea primaryArea();
    bool prepareShm(const ScreenArea& area);
    void releaseShm();
    void releaseImage();

    std::string displayName_;
    Display* display_ = nullptr;
    Window root_ = 0;
    bool broken_ = false;
    bool hasRandr_ = false;
    std::optional<ScreenArea> area_;
    bool shmWanted_ = false;
    bool attachedShm_ = false;
    XShmSegmentInfo shm_{.shmseg = 0, .shmid = -1, .shmaddr = nullptr, .readOnly = False};
    XImage* shmImage_ = nullptr;
    XImage* image_ = nullptr;  // the last picture XGetImage made, freed at the next grab
};

}  // namespace quorbit
