/*
 * Keeps the ownership tree of components and passes exceptions from event handlers to one
 * replaceable display function.
 */
#include "vcl/Classes.h"

#include <algorithm>

namespace vcl {

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner)
{
    // The owner holds this in a unique_ptr, so an owned component must come from new.
    if (owner_)
        owner_->components_.emplace_back(this);
}

TComponent::~TComponent()
{
    // Owned components go in the reverse of their creation.
    while (!components_.empty()) {
        std::unique_ptr<TComponent> last = std::move(components_.back());
        // Off the list before it is destroyed, so its destructor no longer finds it there.
        components_.pop_back();
        last.reset();
    }
}

TComponent* TComponent::FindComponent(std::string_view AName) const
{
    for (const auto& c : components_)
        if (!c->Name().empty() && c->Name() == AName)
            return c.get();
    return nullptr;
}

bool TComponent::ReadProperty(std::string_view, const DfmValue&, DfmReader&) { return false; }

void (*HandlerExceptionDisplay)(const Exception& E) = nullptr;

void CallHandler(const std::function<void()>& invoke)
{
    // Exception derives from std::exception, so its clause comes first; other thrown types pass to
    // the caller.
    try {
        invoke();
    } catch (const Exception& e) {
        if (HandlerExceptionDisplay)
            HandlerExceptionDisplay(e);
    } catch (const std::exception& e) {
        if (HandlerExceptionDisplay)
            HandlerExceptionDisplay(Exception(e.what()));
    }
}

}  // namespace vcl
