// Tests reach a screen's widgets by the object names the screens give them, so that no screen
// carries accessors that only tests call.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace selvane::testing {

// The one descendant of root of type T named objectName. A missing or doubled name is a test
// failure that names what was looked for; the answer is then null.
template <class T>
T* child(const QObject* root, const char* objectName) {
  const QList<T*> found = root->findChildren<T*>(QString::fromUtf8(objectName));
  if (found.size() != 1) {
    ADD_FAILURE() << (found.isEmpty() ? "no " : "more than one ") << T::staticMetaObject.className() << " named \""
                  << objectName << "\" under " << root->metaObject()->className();
    return nullptr;
  }
  return found.front();
}

}  // namespace selvane::testing
