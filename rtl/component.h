// The base of components: a name, a tag, and an owner that frees the
// components it owns when it is itself freed.
#pragma once

#include <cstdint>

#include "rtl_string.h"

namespace rtl {

class TComponent {
public:
    explicit TComponent(TComponent* owner = nullptr);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const String& Name() const { return name_; }
    void SetName(const String& name) { name_ = name; }
    intptr_t Tag() const { return tag_; }
    void SetTag(intptr_t tag) { tag_ = tag; }

private:
    void Remove(TComponent* child);

    TComponent* owner_;
    TComponent* firstOwned_ = nullptr;
    TComponent* nextSibling_ = nullptr;
    String name_;
    intptr_t tag_ = 0;
};

}  // namespace rtl
