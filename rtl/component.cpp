/*
 * Keeps the components an owner owns in a singly linked list that starts at firstOwned_ and runs
 * through nextSibling_. Construction puts the new component at the head of its owner's list.
 * Destruction deletes every owned component first and then unlinks the component from its own
 * owner.
 */
#include "component.h"

namespace rtl {

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_) {
        nextSibling_ = owner_->firstOwned_;
        owner_->firstOwned_ = this;
    }
}

TComponent::~TComponent() {
    while (firstOwned_) {
        TComponent* child = firstOwned_;
        firstOwned_ = child->nextSibling_;
        child->owner_ = nullptr;  // it must not unlink itself from us again
        delete child;
    }
    if (owner_) owner_->Remove(this);
}

void TComponent::Remove(TComponent* child) {
    for (TComponent** link = &firstOwned_; *link; link = &(*link)->nextSibling_) {
        if (*link == child) {
            *link = child->nextSibling_;
            return;
        }
    }
}

}  // namespace rtl
