// A feature folder (src/features/<name>/) never imports from another feature: what two
// features share lives in src/lib or src/components. Resolves "@/..." and relative paths.

import { dirname, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

const srcDir = resolve(dirname(fileURLToPath(import.meta.url)), "../src");
const featuresDir = resolve(srcDir, "features");

/** The feature folder that `path` lies in, or null outside src/features. */
function featureOf(path) {
  const rest = relative(featuresDir, path);
  if (rest === "" || rest.startsWith("..") || resolve(featuresDir, rest) !== path) return null;
  return rest.split(sep)[0];
}

function target(fromFile, specifier) {
  if (specifier.startsWith("@/")) return resolve(srcDir, specifier.slice(2));
  if (specifier === "." || specifier === ".." || specifier.startsWith("./") || specifier.startsWith("../")) {
    return resolve(dirname(fromFile), specifier);
  }
  return null;
}

export const noCrossFeatureImports = {
  meta: {
    type: "problem",
    docs: { description: "forbid imports from one feature folder into another" },
    schema: [],
    messages: { cross: 'features/{{own}} must not import from features/{{other}} ("{{specifier}}")' },
  },
  create(context) {
    const own = featureOf(resolve(context.filename));
    if (own === null) return {};
    const check = (source) => {
      if (source?.type !== "Literal" || typeof source.value !== "string") return;
      const path = target(context.filename, source.value);
      const other = path === null ? null : featureOf(path);
      if (other !== null && other !== own) {
        context.report({ node: source, messageId: "cross", data: { own, other, specifier: source.value } });
      }
    };
    return {
      ImportDeclaration: (node) => check(node.source),
      ExportNamedDeclaration: (node) => check(node.source),
      ExportAllDeclaration: (node) => check(node.source),
      ImportExpression: (node) => check(node.source),
    };
  },
};

export const boundaries = { rules: { "no-cross-feature-imports": noCrossFeatureImports } };
