// A method pointer: code plus the object it runs on, copied by value and
// empty until assigned. Events of the component are delegates.
#pragma once

namespace rtl {

template <class Signature>
class Delegate;

template <class R, class... Args>
class Delegate<R(Args...)> {
public:
    Delegate() = default;

    // Calls object->Method(args...).
    template <auto Method, class T>
    static Delegate Bind(T* object) {
        return Delegate(object, [](void* self, Args... args) -> R {
            return (static_cast<T*>(self)->*Method)(static_cast<Args&&>(args)...);
        });
    }

    // Calls (*callable)(args...); the callable must outlive the delegate.
    template <class F>
    static Delegate Of(F* callable) {
        return Delegate(callable, [](void* self, Args... args) -> R {
            return (*static_cast<F*>(self))(static_cast<Args&&>(args)...);
        });
    }

    explicit operator bool() const { return thunk_ != nullptr; }
    R operator()(Args... args) const { return thunk_(object_, static_cast<Args&&>(args)...); }

private:
    using Thunk = R (*)(void*, Args...);
    Delegate(void* object, Thunk thunk) : object_(object), thunk_(thunk) {}

    void* object_ = nullptr;
    Thunk thunk_ = nullptr;
};

}  // namespace rtl
