# Tests of the operation windows.
