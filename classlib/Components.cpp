/*
 * Links components into ownership trees, tells the linked ones when a component dies, and ends
 * loading for a whole tree. The constructor registers a component with its owner and the
 * destructor undoes every link, so owners and partners keep no pointer to it.
 */
#include "classlib/Components.h"
#include <algorithm>

namespace classlib {

namespace {
std::uint64_t g_nextSeq = 1;
}

TComponent::TComponent(TComponent* owner) : owner_(owner), seq_(g_nextSeq++)
{
    if (owner_) {
        owner_->components_.push_back(this);
        if (owner_->state_ & csLoading) state_ |= csLoading;
        if (owner_->state_ & csDesigning) state_ |= csDesigning;
    }
}

TComponent::~TComponent()
{
    state_ |= csDestroying;
    // Those who asked are told first, while this object's lists are still whole.
    std::vector<TComponent*> notify;
    // Swapped out first, so a Notification that calls RemoveFreeNotification does not change the
    // vector being walked.
    notify.swap(freeNotifies_);
    for (TComponent* c : notify) {
        auto& back = c->freeNotifies_;
        back.erase(std::remove(back.begin(), back.end(), this), back.end());
        c->Notification(this, TOperation::opRemove);
    }
    // Owned components go in reverse order of creation.
    while (!components_.empty()) {
        TComponent* c = components_.back();
        components_.pop_back();
        // With no owner set, the child's destructor neither searches this list nor notifies this
        // half-destroyed object.
        c->owner_ = nullptr;
        delete c;
    }
    if (owner_) {
        auto& list = owner_->components_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        if (!owner_->IsDestroying()) owner_->Notification(this, TOperation::opRemove);
    }
}

void TComponent::FreeNotification(TComponent* other)
{
    if (!other || other == this) return;
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), other) == freeNotifies_.end())
        freeNotifies_.push_back(other);
    if (std::find(other->freeNotifies_.begin(), other->freeNotifies_.end(), this) == other->freeNotifies_.end())
        other->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* other)
{
    if (!other) return;
    freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), other), freeNotifies_.end());
    other->freeNotifies_.erase(std::remove(other->freeNotifies_.begin(), other->freeNotifies_.end(), this),
                               other->freeNotifies_.end());
}

void TComponent::Notification(TComponent*, TOperation) {}

void TComponent::Loaded() { state_ &= ~csLoading; }

void TComponent::CollectLoading(std::vector<TComponent*>& out)
{
    if (state_ & csLoading) out.push_back(this);
    for (TComponent* c : components_) c->CollectLoading(out);
}

void TComponent::FinishLoading()
{
    std::vector<TComponent*> list;
    CollectLoading(list);
    // Collecting follows the tree, not creation. If 1 owns 2 and 3, and 2 owns 4, the list arrives
    // as 1, 2, 4, 3 and is sorted to 1, 2, 3, 4.
    std::stable_sort(list.begin(), list.end(),
                     [](const TComponent* a, const TComponent* b) { return a->seq_ < b->seq_; });
    // The list holds plain pointers, so Loaded and AfterLoaded must not free a component that is
    // in it.
    for (TComponent* c : list) c->Loaded();
    for (TComponent* c : list) c->AfterLoaded();
}

}  // namespace classlib
