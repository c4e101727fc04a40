#include "online/interaction.h"
#include "runner/entry.h"

int main(int argc, char** argv) {
    Interaction_Install();
    return Runner_Main(argc, argv);
}
