// The main() of every test program: each test runs in a fresh empty folder of
// its own as the current one. Windows write their grid layouts and the model
// its files relative to the current folder; without this, the processes of one
// program that ctest runs side by side, or the tests of one shuffled run, would
// read each other's files.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

class FreshFolderPerTest : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        m_home = QDir::currentPath();
        m_folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/lapvane-test-XXXXXX"));
        if (!m_folder->isValid() || !QDir::setCurrent(m_folder->path())) {
            std::fprintf(stderr, "cannot make the test's own folder: %s\n",
                         qPrintable(m_folder->errorString()));
            m_folder.reset();
        }
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        QDir::setCurrent(m_home);
        m_folder.reset();
    }

private:
    QString m_home;
    std::unique_ptr<QTemporaryDir> m_folder;
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshFolderPerTest);
    return RUN_ALL_TESTS();
}
