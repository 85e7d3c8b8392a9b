// Named as the files of diviva/high but kept in diviva/low.
