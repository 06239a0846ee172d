// Entries of the shell whose features are not built yet: they are shown
// disabled, as the ribbon's tools are, until their features land.
export const shellWorking = {
  // converting office files and images to PDF from the home screen
  convert: false,
} as const;
