/* Does nothing: the floor for the start-up of a dynamically linked program. */
int main(void) {
    return 0;
}
