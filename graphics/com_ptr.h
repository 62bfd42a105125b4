#pragma once

#include <utility>

namespace velmo::graphics {

// Owns one reference to a COM interface and releases it on every path.
template <typename Interface>
class UniqueComPtr {
public:
    UniqueComPtr() = default;
    UniqueComPtr(const UniqueComPtr&) = delete;
    UniqueComPtr& operator=(const UniqueComPtr&) = delete;
    UniqueComPtr(UniqueComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    UniqueComPtr& operator=(UniqueComPtr&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.pointer_, nullptr));
        }
        return *this;
    }
    ~UniqueComPtr() { reset(); }

    Interface* get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

    // For an out parameter: releases what is held first.
    Interface** put() {
        reset();
        return &pointer_;
    }
    void reset(Interface* pointer = nullptr) {
        if (pointer_ != nullptr) {
            pointer_->Release();
        }
        pointer_ = pointer;
    }

private:
    Interface* pointer_ = nullptr;
};

}  // namespace velmo::graphics
