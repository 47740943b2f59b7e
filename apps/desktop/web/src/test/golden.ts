// The contract folder's golden records, as the unit tests' fixtures.

const files = import.meta.glob("../../../../../tests/contract/*.json", {
  eager: true,
  query: "?raw",
  import: "default",
}) as Record<string, string>;

export function goldenRecord<T>(name: string): T {
  const entry = Object.entries(files).find(([path]) => path.endsWith(`/${name}`));
  if (!entry) throw new Error(`no contract file ${name}`);
  return JSON.parse(entry[1]) as T;
}
