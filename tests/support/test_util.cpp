#include "tests/support/test_util.h"

#include <QDir>

namespace dc::test {

QByteArray Hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

ScopedWorkDir::ScopedWorkDir() : old_(QDir::currentPath()) {
    QDir::setCurrent(dir_.path());
}

ScopedWorkDir::~ScopedWorkDir() {
    QDir::setCurrent(old_);
}

}  // namespace dc::test
