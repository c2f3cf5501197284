#pragma once
// The few COM helpers the in-process Windows components share.
#include <objbase.h>

#include <string_view>

#include "core/error.hpp"
#include "core/win32_text.hpp"

namespace quorbit {

// COM on the calling thread for one operation; a thread already in another apartment stays as it was.
class ComApartment {
public:
    ComApartment() : initialized_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ~ComApartment() {
        if (initialized_) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool initialized_;
};

// One interface pointer, released when it goes.
template <class T>
struct ComPtr {
    T* p = nullptr;
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (p) p->Release();
    }
    T** out() { return &p; }
    T* operator->() const { return p; }
};

inline std::unexpected<Error> comFailure(std::string_view step, HRESULT result) {
    return fail("{}: {}", step, systemErrorText(static_cast<unsigned long>(result)));
}

}  // namespace quorbit
