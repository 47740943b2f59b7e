export function App() {
  return <main className="p-6">Zantry</main>;
}
