// Replaced by the application entry once the main window can run.
int main() { return 0; }
