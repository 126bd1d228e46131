export function roll() {
  const value = new Uint8Array(1);
  crypto.getRandomValues(value);
  return (value[0] % 6) + 1;
}
