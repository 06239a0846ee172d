// The checks of the protect dialog: password strength and when the
// passwords may be sent.

// Unicode code points, as the application counts a password's length.
const codePoints = (text: string) => [...text].length;
export const maxPasswordChars = 127;
// What a field accepts as typed, in UTF-16 units.
export const maxPasswordUnits = 127;

// 0 weak, 1 fair, 2 strong: by UTF-16 length and the classes present among
// ASCII lower case, ASCII upper case, digits and everything else.
export function passwordStrength(password: string): 0 | 1 | 2 {
  let lower = false;
  let upper = false;
  let digit = false;
  let other = false;
  for (const ch of password) {
    if (ch >= "a" && ch <= "z") lower = true;
    else if (ch >= "A" && ch <= "Z") upper = true;
    else if (ch >= "0" && ch <= "9") digit = true;
    else other = true;
  }
  const classes = [lower, upper, digit, other].filter(Boolean).length;
  if (password.length < 8) return 0;
  if (password.length >= 14 && classes >= 3) return 2;
  return classes >= 2 ? 1 : 0;
}

export function protectionValid(password: string, confirmation: string, owner: string): boolean {
  return password !== "" && password === confirmation && codePoints(password) <= maxPasswordChars && codePoints(owner) <= maxPasswordChars;
}
