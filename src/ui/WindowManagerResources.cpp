// The window manager's GUI resources: the list, the index by name, loading
// and deletion.

#include <algorithm>

#include "core/Crc32.h"
#include "ui/GuiResource.h"
#include "ui/Root.h"
#include "ui/WindowManager.h"

namespace vv {

namespace {

// Hashes the whole name, unlike the window index, so a '#' has no special meaning here.
int ResourceBucket(const std::string& name) {
  return int(LuaStringHash(name.data(), name.size()) % kResourceBuckets);
}

}  // namespace

bool WindowManager::AddResource(GuiResource* resource) {
  if (!resource || FindResource(resource->Name().c_str())) return false;
  // The resource joins whichever group SetGroup selected last, so the group must be chosen before
  // adding.
  resource->SetGroupId(groupId_);
  resources_.push_back(resource);
  const int bucket = ResourceBucket(resource->Name());
  resource->bucket_ = bucket;
  resource->nextInBucket_ = resourceIndex_[bucket];
  resourceIndex_[bucket] = resource;
  return true;
}

GuiResource* WindowManager::FindResource(const char* name) const {
  if (!name) return nullptr;
  const std::string key = name;
  for (GuiResource* r = resourceIndex_[ResourceBucket(key)]; r; r = r->nextInBucket_)
    if (r->Name() == key) return r;
  return nullptr;
}

void WindowManager::UnlinkResource(GuiResource* resource) {
  // A bucket of -1 means the resource is in no chain, so a repeated call does nothing.
  if (resource->bucket_ < 0) return;
  for (GuiResource** link = &resourceIndex_[resource->bucket_]; *link; link = &(*link)->nextInBucket_) {
    if (*link == resource) {
      *link = resource->nextInBucket_;
      break;
    }
  }
  resource->bucket_ = -1;
}

void WindowManager::DeleteResource(GuiResource* resource) {
  // Compares pointers only, so a resource that is not in the list is turned away before anything
  // reads it.
  auto at = std::find(resources_.begin(), resources_.end(), resource);
  if (at == resources_.end()) return;   // not one of ours
  // Windows keep resources by pointer: each lets go of it before it goes,
  // so none draws it after.
  if (root_) root_->DetachResource(resource);
  // Goes by index and rereads the size each turn, so a change to the list during a call leaves no
  // stale iterator.
  for (size_t i = 0; i < windows_.size(); ++i) windows_[i]->DetachResource(resource);
  // Queued events that carry it would hand it to a window later.
  auto carries = [resource](const GuiEvent* e) { return e->data[0].AsResource() == resource; };
  // Same in-place compaction as in PurgeEvents: pool records go through FreeEvent, the heap copies
  // in reposts_ through delete.
  size_t kept = queueHead_;
  for (size_t i = queueHead_; i < queue_.size(); ++i) {
    if (carries(queue_[i])) FreeEvent(queue_[i]);
    else queue_[kept++] = queue_[i];
  }
  queue_.resize(kept);
  std::erase_if(reposts_, [&](GuiEvent* e) {
    if (!carries(e)) return false;
    delete e;
    return true;
  });
  if (systemFont_ == resource) systemFont_ = nullptr;
  UnlinkResource(resource);
  // Searched again, because `at` would be invalid if detaching had changed the list.
  resources_.erase(std::find(resources_.begin(), resources_.end(), resource));
  delete resource;
}

GuiResource* WindowManager::NewFontResource(const char* name, Font* font) {
  auto* resource = new GuiResource(name ? name : "", font);
  // When the name is taken, the new object is dropped and the caller gets the existing resource,
  // which keeps its own font.
  if (AddResource(resource)) return resource;
  delete resource;
  return FindResource(name ? name : "");
}

bool WindowManager::LoadResources() {
  bool all = true;
  for (size_t i = 0; i < resources_.size(); ++i) {
    bool requested = false;
    // A failure does not end the loop, so the remaining resources still get their attempt.
    // textureRequested_ is only ever raised here and stays set until ClearTextureRequested.
    if (!resources_[i]->Load(&requested)) all = false;
    if (requested) textureRequested_ = true;
  }
  return all;
}

void WindowManager::CollectResourcesOfGroup(const char* name, std::vector<GuiResource*>* out) const {
  const uint32_t id = Crc32String(name ? name : kSystemGroup);
  for (GuiResource* r : resources_)
    if (r->GroupId() == id) out->push_back(r);
}

void WindowManager::AttachResourceToWindow(Window* window, GuiResource* resource) {
  if (!window || !resource) return;
  // A local event handed straight to the window: it bypasses the queue and the pool, and the
  // attachment is handled before this returns.
  GuiEvent attach;
  attach.kind = kGuiAttachResource;
  attach.data[0] = resource;
  attach.target = window;
  window->HandleEvent(attach, nullptr);
}

}  // namespace vv
