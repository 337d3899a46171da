// Command-line converter.
int main()
{
    return 0;
}
