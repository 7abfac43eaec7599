// The two readings of a parsed program (acorn's tree) that the check and the
// string collection both make.

/** Calls visit(node, parent) for `node` and every node below it. */
export function walk(node, visit, parent) {
  if (!node || typeof node.type !== 'string') {
    return;
  }
  visit(node, parent);
  for (const key of Object.keys(node)) {
    const child = node[key];
    if (Array.isArray(child)) {
      child.forEach(c => walk(c, visit, node));
    } else if (child && typeof child.type === 'string') {
      walk(child, visit, node);
    }
  }
}

/** The value of a string literal or an expression-free template, else undefined. */
export function literalText(node) {
  if (node?.type === 'Literal' && typeof node.value === 'string') {
    return node.value;
  }
  if (node?.type === 'TemplateLiteral' && node.expressions.length === 0) {
    return node.quasis[0].value.cooked;
  }
  return undefined;
}
