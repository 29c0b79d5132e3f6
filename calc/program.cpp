namespace calc {}
