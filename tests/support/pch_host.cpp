// The program that hosts the precompiled header of the tests; it is built, never run.
int main()
{
    return 0;
}
