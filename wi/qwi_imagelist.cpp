#include "wi/qwi_imagelist.h"

#include <algorithm>

#include "host/values.h"
#include "wi/qwi_system.h"

namespace zema {

QwiImageList::QwiImageList(APLTask* task, std::string_view name, QwiObj* parent) : QwiObj(task, name, parent) {
  class_id_ = qwi_class::Imagelist;
  scale_ = 5;  // pixels
}

QwiImageList::~QwiImageList() { ClearReferences(); }

int QwiImageList::GetProperty(int id, void* result, int size) { return QwiObj::GetProperty(id, result, size); }

int QwiImageList::SetProperty(int id, const void* value) { return QwiObj::SetProperty(id, value); }

void QwiImageList::ValidForClass(QwiValidFlags& flags) {
  QwiObj::ValidForClass(flags);
  ValidAtThisLevel(flags);
}

void QwiImageList::ValidAtThisLevel(QwiValidFlags& flags) { (void)flags; }

void QwiImageList::GetReference(QwiObj* user) { users_.insert(users_.begin(), user); }

void QwiImageList::ReleaseReference(QwiObj* user) {
  if (auto it = std::find(users_.begin(), users_.end(), user); it != users_.end()) users_.erase(it);
}

void QwiImageList::ClearReferences() {
  // A user told here may release its reference while the list is walked.
  std::vector<QwiObj*> users;
  users.swap(users_);
  for (QwiObj* u : users) u->DiscardImageListPointers(this);
}

void QwiImageList::NotifyUsers() {
  const std::vector<QwiObj*> users = users_;
  for (QwiObj* u : users) u->ImageListChanged(this);
}

QPixmap QwiImageList::Image(int index) const {
  if (index < 0 || index >= Count()) return {};
  return images_[std::size_t(index)];
}

int QwiImageListSlot::Attach(const void* value, int max_chars) {
  if (!value) return 12;
  std::vector<char> n(std::size_t(max_chars) + 1);
  if (const int rc = get_raw_text(value, n.data(), max_chars)) return rc;
  std::string name(n.data());
  if (name.empty()) {
    Release();
    return 0;
  }
  std::string top = name, path;
  if (name[0] == '.') {
    top = user_->FullName() + name;
    if (top.size() > 359) top.resize(359);
  }
  if (const auto dot = top.find('.'); dot != std::string::npos) path = top.substr(dot + 1), top.resize(dot);
  QwiObj* o = find_qwi_object(user_->system(), top, path);
  if (!o) return 88;
  if (o->class_id() != qwi_class::Imagelist) return 12;
  Release();
  list_ = static_cast<QwiImageList*>(o);
  list_->GetReference(user_);
  return 0;
}

void QwiImageListSlot::Release() {
  if (list_) list_->ReleaseReference(user_);
  list_ = nullptr;
}

bool QwiImageListSlot::Discard(const QwiImageList* list) {
  if (!list_ || list_ != list) return false;
  list_ = nullptr;
  return true;
}

std::string QwiImageListSlot::Name() const { return list_ ? list_->FullName() : std::string(); }

}  // namespace zema
