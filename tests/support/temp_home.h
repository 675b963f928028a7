#pragma once

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace dayloom::test {

// Points HOME and the XDG folders at a fresh temporary folder while it lives, so Documents and
// Pictures resolve inside it; restores the previous environment afterwards.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return dir_.path(); }
    QString documents() const;  // HOME/Documents
    QString pictures() const;   // HOME/Pictures
    // Path of `relative` inside HOME.
    QString filePath(const QString& relative) const;

private:
    QTemporaryDir dir_;
    QByteArray savedHome_, savedConfig_, savedData_, savedCache_;
};

// Fixture base for tests that touch files: every test gets its own HOME.
class TempHomeTest : public ::testing::Test {
protected:
    TempHome home;
};

// Path of a file in tests/data.
QString testDataPath(const QString& name);

}  // namespace dayloom::test
