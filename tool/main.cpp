/*
 * Passes the command line to NRunMain, whose result becomes the exit status.
 */
#include "nlibrary/app/module.h"

int main(int argc, char** argv) {
    return NRunMain(argc, argv);
}
