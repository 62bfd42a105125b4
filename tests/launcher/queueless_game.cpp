// Stands in for a game that never makes a message queue: a console program
// that runs for eight seconds (well past the launcher's 4.4 s decision, even
// on a loaded machine) and ends with 0, so a launcher's wait for it to become
// input-idle can only fail or time out.
#include <windows.h>

int main() {
    ::Sleep(8000);
    return 0;
}
