// Components: owner, name, tag, owned components freed in reverse order of creation, free
// notification, and the loading state that code-built forms go through.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace classlib {

class TObject {
public:
    virtual ~TObject() = default;
};

enum TComponentStateFlag : unsigned { csLoading = 1, csReading = 2, csDesigning = 4, csDestroying = 8 };
enum class TOperation { opInsert, opRemove };

class TComponent : public TObject {
public:
    // A component made while its owner is loading starts in the loading state as well.
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    std::wstring Name;
    std::intptr_t Tag = 0;
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int i) const { return components_[static_cast<size_t>(i)]; }
    unsigned ComponentState() const { return state_; }
    bool IsLoading() const { return (state_ & csLoading) != 0; }
    bool IsDesigning() const { return (state_ & csDesigning) != 0; }
    bool IsDestroying() const { return (state_ & csDestroying) != 0; }
    // Order of creation across the whole program.
    std::uint64_t CreationIndex() const { return seq_; }

    // Asks for a Notification(this, opRemove) when Other is freed (both ways).
    void FreeNotification(TComponent* other);
    void RemoveFreeNotification(TComponent* other);
    virtual void Notification(TComponent* component, TOperation operation);

    // Puts this component into the loading state again (for a form that is rebuilt).
    void BeginLoading() { state_ |= csLoading; }
    // Ends loading for this component and every component it owns, directly or further down:
    // first Loaded of each, in creation order; then AfterLoaded of each, in creation order.
    void FinishLoading();

protected:
    // Clears the loading state; overrides call the inherited version first.
    virtual void Loaded();
    // Runs once every component of the same loading pass has had its Loaded.
    virtual void AfterLoaded() {}
    void SetDesigning(bool on) { on ? state_ |= csDesigning : state_ &= ~csDesigning; }

private:
    void CollectLoading(std::vector<TComponent*>& out);
    TComponent* owner_;
    std::vector<TComponent*> components_;
    std::vector<TComponent*> freeNotifies_;
    unsigned state_ = 0;
    std::uint64_t seq_;
};

// Makes a component (usually a form built in code) and ends its loading pass.
template <class T, class... A>
T* CreateLoaded(A&&... args)
{
    T* t = new T(std::forward<A>(args)...);
    t->FinishLoading();
    return t;
}

}  // namespace classlib
