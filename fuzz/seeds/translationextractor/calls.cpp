// Calls with joined, escaped, two-argument and non-literal text arguments.
int main() {
    puts(tr_("Line one\n"
        "line \"two\"", "menu"));
    tr(name); trmark("A");
}
