#include <QApplication>

#include "config.hpp"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    setApplicationIdentity();
    return 0;
}
