export { headerLabels, isMacOS, WindowHeader, type WindowHeaderProps } from './WindowHeader';
export { Toolbar, type ToolbarProps } from './Toolbar';
