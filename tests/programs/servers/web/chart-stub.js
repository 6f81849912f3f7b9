// Stands in for the charting library in tests.
