/*
 * Keeps an actor's named frame ranges in an ordered list that owns them. AddAnimation constructs
 * an item that puts itself into the list; Delete and Clear destroy it, and its destructor reports
 * to the owner actor through the collection. The frame setters ask that same owner how many frames
 * exist and keep the start at or below the end. Lookups by name or frame walk the list in order,
 * so the earliest match wins.
 */
#include "Scene/ActorAnimation.h"

#include <algorithm>
#include <cmath>

#include "Platform/Errors.h"

namespace {

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

// --- TActorAnimation ------------------------------------------------------------------------------

TActorAnimation::TActorAnimation(TActorAnimations& collection) : collection_(&collection) {
  // The list's unique_ptr takes ownership here, so an animation has to be created with new and
  // must not be deleted by anyone else.
  collection.items_.emplace_back(this);
}

TActorAnimation::~TActorAnimation() {
  if (TActorAnimationOwner* owner = collection_->OwnerActor()) owner->AnimationDestroyed(*this);
}

// Searches by address, so the result shifts when an earlier item is deleted. It is -1 during the
// animation's own destruction, because unique_ptr::reset empties the slot before deleting.
int TActorAnimation::Index() const {
  const auto& items = collection_->items_;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].get() == this) return static_cast<int>(i);
  return -1;
}

int TActorAnimation::FramesForReference() const {
  const TActorAnimationOwner* owner = collection_->OwnerActor();
  return owner != nullptr ? owner->FramesForReference(reference_) : 0;
}

void TActorAnimation::SetStartFrame(int value) {
  if (value < 0) {
    value = 0;
  } else {
    const int count = FramesForReference();
    // With 20 frames, 25 becomes 19.
    if (value >= count) value = count - 1;
  }
  startFrame_ = value;
  if (endFrame_ < value) endFrame_ = value;
}

void TActorAnimation::SetEndFrame(int value) {
  if (value < 0) {
    value = 0;
  } else {
    const int count = FramesForReference();
    if (value >= count) value = count - 1;
  }
  endFrame_ = value;
  if (value < startFrame_) startFrame_ = value;
}

void TActorAnimation::SetReference(TActorAnimationReference reference) {
  if (reference == reference_) return;
  reference_ = reference;
  // Both ends are clamped against the new kind's count. A range 10 to 40 moved to a kind with 20
  // frames becomes 10 to 19; with 5 frames it becomes 4 to 4.
  SetStartFrame(startFrame_);
  SetEndFrame(endFrame_);
}

void TActorAnimation::Assign(const TActorAnimation& source) {
  Name = source.Name;
  startFrame_ = source.startFrame_;
  endFrame_ = source.endFrame_;
  reference_ = source.reference_;
}

std::string TActorAnimation::DisplayName() const {
  return std::to_string(Index()) + " - " + Name + " [" + std::to_string(startFrame_) + " - " +
         std::to_string(endFrame_) + "]";
}

// --- TActorAnimations -----------------------------------------------------------------------------

TActorAnimations::~TActorAnimations() { Clear(); }

TActorAnimation& TActorAnimations::Items(int index) const {
  if (index < 0 || index >= Count()) throw EListError(index);
  return *items_[static_cast<size_t>(index)];
}

TActorAnimation& TActorAnimations::AddAnimation() { return *new TActorAnimation(*this); }

void TActorAnimations::Delete(int index) {
  if (index < 0 || index >= Count()) throw EListError(index);
  // The animation is destroyed while still in the list (its destructor may look at the actor),
  // then its slot is removed.
  items_[static_cast<size_t>(index)].reset();
  items_.erase(items_.begin() + index);
}

void TActorAnimations::Clear() {
  // As Delete does, last first: each animation is destroyed while still in the list.
  while (!items_.empty()) {
    items_.back().reset();
    items_.pop_back();
  }
}

void TActorAnimations::Assign(const TActorAnimations& source) {
  if (&source == this) return;
  Clear();
  // Each copy is appended to this collection and keeps it as its collection, so later clamping
  // asks this owner, not the source's.
  for (const auto& item : source.items_) AddAnimation().Assign(*item);
}

TActorAnimation* TActorAnimations::AnimationByName(std::string_view name) const {
  for (const auto& item : items_)
    if (SameTextIgnoringCase(item->Name, name)) return item.get();
  return nullptr;
}

TActorAnimation* TActorAnimations::AnimationAtFrame(int frame, TActorAnimationReference reference) const {
  for (const auto& item : items_)
    if (item->StartFrame() <= frame && frame <= item->EndFrame() && item->Reference() == reference) return item.get();
  return nullptr;
}
