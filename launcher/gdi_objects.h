#pragma once

#include <windows.h>

#include <utility>

namespace velmo::launcher {

// Owns a GDI object (font, pen, brush, bitmap) and deletes it. Delete it only
// after it has been selected out again: destroy the ScopedSelection first,
// which declaring it after the object ensures.
template <typename Handle>
class UniqueGdiObject {
public:
    UniqueGdiObject() = default;
    explicit UniqueGdiObject(Handle object) : object_(object) {}
    UniqueGdiObject(const UniqueGdiObject&) = delete;
    UniqueGdiObject& operator=(const UniqueGdiObject&) = delete;
    UniqueGdiObject(UniqueGdiObject&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    UniqueGdiObject& operator=(UniqueGdiObject&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.object_, nullptr));
        }
        return *this;
    }
    ~UniqueGdiObject() { reset(); }

    Handle get() const { return object_; }
    void reset(Handle object = nullptr) {
        if (object_ != nullptr) {
            ::DeleteObject(object_);
        }
        object_ = object;
    }

private:
    Handle object_ = nullptr;
};

using UniqueFont = UniqueGdiObject<HFONT>;
using UniquePen = UniqueGdiObject<HPEN>;
using UniqueBrush = UniqueGdiObject<HBRUSH>;
using UniqueBitmap = UniqueGdiObject<HBITMAP>;

// Owns a memory device context from CreateCompatibleDC.
class UniqueMemoryDc {
public:
    explicit UniqueMemoryDc(HDC compatibleWith) : dc_(::CreateCompatibleDC(compatibleWith)) {}
    UniqueMemoryDc(const UniqueMemoryDc&) = delete;
    UniqueMemoryDc& operator=(const UniqueMemoryDc&) = delete;
    ~UniqueMemoryDc() {
        if (dc_ != nullptr) {
            ::DeleteDC(dc_);
        }
    }

    HDC get() const { return dc_; }

private:
    HDC dc_ = nullptr;
};

// Selects an object into a device context and puts the previous one back
// when the scope ends.
class ScopedSelection {
public:
    ScopedSelection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(::SelectObject(dc, object)) {}
    ScopedSelection(const ScopedSelection&) = delete;
    ScopedSelection& operator=(const ScopedSelection&) = delete;
    ~ScopedSelection() {
        if (previous_ != nullptr && previous_ != HGDI_ERROR) {
            ::SelectObject(dc_, previous_);
        }
    }

private:
    HDC dc_;
    HGDIOBJ previous_;
};

}  // namespace velmo::launcher
