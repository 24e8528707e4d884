#pragma once
// Weak, non-owning pointers to objects that may die while someone still refers to
// them (elements and listeners during event dispatch).
// Thread contract: engine thread only.

#include <memory>

namespace Rml {

template <typename T> class ObserverPtr {
public:
    ObserverPtr() = default;
    ObserverPtr(T* object, std::weak_ptr<const bool> alive) : object_(object), alive_(std::move(alive)) {}
    // Null once the object is destroyed.
    T* get() const { return alive_.expired() ? nullptr : object_; }
    explicit operator bool() const { return get() != nullptr; }
    T* operator->() const { return get(); }

private:
    T* object_ = nullptr;
    std::weak_ptr<const bool> alive_;
};

template <typename T> class EnableObserverPtr {
public:
    ObserverPtr<T> GetObserverPtr() { return ObserverPtr<T>(static_cast<T*>(this), alive_); }

protected:
    EnableObserverPtr() = default;
    // A copy is a different object: it gets its own liveness token.
    EnableObserverPtr(const EnableObserverPtr&) : alive_(std::make_shared<const bool>(true)) {}
    EnableObserverPtr& operator=(const EnableObserverPtr&) { return *this; }
    ~EnableObserverPtr() = default;

private:
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

} // namespace Rml
