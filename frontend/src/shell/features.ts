// Entries of the shell whose features are not built yet: they are shown
// disabled, as the ribbon's tools are, until their features land.
export const shellWorking = {
  // converting text files and images to PDF from the home screen
  convert: true,
} as const;
